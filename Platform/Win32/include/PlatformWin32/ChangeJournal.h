// Change journals: what one run changes on the machine, recorded before each
// change so that the whole run can be undone, by the run itself or, after it
// was killed, by the next one.
//
// A journal lives in "<machine>/Journal/<id>/": the file "journal" (one
// record a line, each written and synced before the change it announces)
// and "aside/" (what guarded folders held when they were guarded). It
// covers:
//  - the registry, so also services' configuration, firewall rules, the
//    installer's product entries and every value of the product: while a
//    process works under the journal, each change of the store carries the
//    row that undoes it, written in the same transaction;
//  - folders, guarded before the first change under them: a folder that did
//    not exist is removed whole by an undo; one that did has its entries
//    hard-linked aside (nothing is copied) and listed, and an undo removes
//    what was added and links back what was replaced or deleted;
//  - services: which ran when the journal began; an undo stops those that
//    run now and did not then, and starts again those that ran.
// The programs a process starts work under its journal too (they inherit
// ZORLA_RUN_JOURNAL); services are started without it, as they belong to
// the machine, not to the run.
//
// A journal ends by commit (the changes stay, what was set aside goes) or by
// undo. A journal whose process is gone without either is pending: the next
// run finds it with pending() and undoes it before anything else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The journal this process records its changes under; empty for none.
std::string activeJournalId();

// False when ZORLA_JOURNAL is "off": runs keep no journal and cannot be
// undone (for measuring what the journal costs, and for diagnosis).
bool journalsEnabled();

// What one journal holds, for reports.
struct JournalSummary {
  std::string id;
  std::string folder;       // native path of the journal's folder
  std::string title;        // what the run was, as its owner named it
  pid_t owner = 0;
  bool ownerAlive = false;  // the process that began it still runs
  bool committed = false;   // the changes stay; only the clean-up is left
  std::string started;      // "YYYY-MM-DD HH:MM:SS" (UTC)
  std::vector<std::string> folders;  // guarded folders, native paths
  std::vector<std::string> runningServices;
  std::size_t registryChanges = 0;
};

// What an undo did and what it could not do.
struct UndoReport {
  std::vector<std::string> undone;
  // Empty when the machine is back as it was; otherwise each line names
  // what is left, and the journal is kept for another try.
  std::vector<std::string> left;
  bool complete() const { return left.empty(); }
};

class ChangeJournal {
 public:
  // Begins a journal for this process (which must have none): from now on
  // its registry changes and those of the programs it starts are recorded.
  // The machine's installer records are guarded at once. Null with the
  // reason in error when the journal cannot be made durable.
  static std::unique_ptr<ChangeJournal> begin(std::string_view title, std::string& error);

  // Every journal of the machine, oldest first.
  static std::vector<JournalSummary> list();
  // The journals whose process is gone: to be undone (or, when committed,
  // cleaned up) before a new run changes anything.
  static std::vector<JournalSummary> pending();
  // Takes over a pending journal, to undo it or finish its commit. Null with
  // the reason when it is not pending (or not there).
  static std::unique_ptr<ChangeJournal> adopt(const std::string& id, std::string& error);

  // Ends the journal as it is (neither commit nor undo): it stays pending.
  ~ChangeJournal();
  ChangeJournal(const ChangeJournal&) = delete;
  ChangeJournal& operator=(const ChangeJournal&) = delete;

  const std::string& id() const { return id_; }
  const std::string& folder() const { return folder_; }
  bool ended() const { return ended_; }

  // Guards a folder (a Windows path of the machine, or a native path) before
  // anything under it changes; a folder inside one already guarded needs
  // nothing more. False with the reason when it cannot be guarded: the
  // caller must not change it then.
  bool guardFolder(std::u16string_view windowsPath, std::string& error);
  bool guardNativeFolder(const std::string& nativePath, std::string& error);

  // The changes stay: the record says so first (so that a crash during the
  // clean-up cannot turn into an undo), then what was set aside is deleted,
  // the registry's undo rows are forgotten and the journal's folder goes.
  // This process then works without a journal.
  bool commit(std::string& error);

  // Undoes every change, newest first: services started since stop, the
  // registry goes back, guarded folders go back, services that ran start
  // again. The journal goes when everything is back; otherwise it stays for
  // another try and the report names what is left.
  UndoReport undo();

 private:
  ChangeJournal(std::string id, std::string folder) : id_(std::move(id)), folder_(std::move(folder)) {}

  std::string id_;
  std::string folder_;
  bool ended_ = false;
  bool owned_ = false;  // this process works under it
};

// Guards a folder in the journal of the run this process belongs to, if it
// has one (a program started by the run); true at once without one. The
// installer engine calls it before it changes files.
bool guardFolderForRun(std::u16string_view windowsPath, std::string& error);
bool guardNativeFolderForRun(const std::string& nativePath, std::string& error);

// Ending a run that is still at work (a termination request): from the call
// on, only the calling thread changes the machine in this process. Registry
// changes from any other thread fail with ERROR_CANCELLED, and long file
// work asks changesStopped() between files and gives up. Then the run's
// programs (this process's descendants, but for services and what they
// started) are killed, so that nothing changes the machine
// while the journal is undone.
void stopChanges();
bool changesStopped();
// Whether the calling thread may still change the machine.
bool mayChange();

// The summary of a journal by id; false when there is none.
bool readJournal(const std::string& id, JournalSummary& out);

}  // namespace win32

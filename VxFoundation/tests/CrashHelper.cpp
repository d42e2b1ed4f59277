// A program that ends badly on purpose, so that tests can look at the fault
// reports it leaves beside itself: "fault" writes to an unmapped address in
// a guarded call, "jump" calls code that is not there, "assert" fails an
// assertion whose message holds characters a file name cannot.
#include <cstring>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxObject.h"

namespace {

class Victim : public Orvo::VxObject {
 public:
  [[gnu::noinline]] void writeToNowhere() {
    volatile std::uintptr_t address = 0x28;  // hidden from the compiler's bounds warnings
    volatile int* nowhere = reinterpret_cast<volatile int*>(address);
    *nowhere = 1;
  }
  [[gnu::noinline]] void jumpToNowhere() {
    using Fn = void (*)();
    volatile std::uintptr_t address = 0x40;
    reinterpret_cast<Fn>(address)();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Victim victim;
  if (std::strcmp(argv[1], "fault") == 0) victim.invokeGuarded(&Victim::writeToNowhere);
  if (std::strcmp(argv[1], "jump") == 0) victim.invokeGuarded(&Victim::jumpToNowhere);
  if (std::strcmp(argv[1], "assert") == 0) VXASSERT(argc == 3, u"see C:\\Tavro");
  return 1;
}

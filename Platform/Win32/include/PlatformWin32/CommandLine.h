// Windows command lines. A Windows program receives one string and splits it
// itself with the rules of the C run-time library; the machine splits it the
// same way before it hands a native program its argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Splits a command line as the C run-time library builds argv.
//
// The first word is the program name: quotes toggle quoting and are dropped,
// backslashes are ordinary characters, and it ends at a blank outside quotes.
//
// The other words are separated by blanks (space, tab) outside quotes; in them
//   2n backslashes + '"'   -> n backslashes, the quote toggles quoting;
//   2n+1 backslashes + '"' -> n backslashes and a literal quote;
//   backslashes not followed by a quote are literal;
//   '""' inside a quoted part -> one literal quote, quoting continues.
// An empty quoted part ("") is an empty argument. A blank command line gives
// no words at all.
std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);

}  // namespace win32

// "*IDN?" on a raw SCPI socket, and the trimming every identification gets.
#include "discovery/Identification.h"
#include "discovery/TcpConnection.h"

namespace zu::discovery {

namespace {
constexpr size_t kMostAnswer = 4096;
}

// Works from the end only, so blanks inside the answer or before it stay. An answer made up of
// nothing else becomes empty.
std::string TrimAnswer(std::string answer) {
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ' ||
                             answer.back() == '\t' || answer.back() == '\0')) {
    answer.pop_back();
  }
  return answer;
}

Identification IdentifyOverSocket(const std::string& address, uint16_t port, const Deadline& deadline) {
  Identification result;
  TcpConnection connection;
  static const char kQuery[] = "*IDN?\n";
  // sizeof counts the terminating zero, which must not be sent; six bytes go out.
  if (!connection.Connect(address, port, deadline) || !connection.WriteAll(kQuery, sizeof kQuery - 1, deadline)) {
    result.problem = "SCPI socket: " + connection.problem();
    return result;
  }
  std::string answer;
  while (answer.find('\n') == std::string::npos) {
    // Tested before each read, so an answer of exactly 4096 bytes still gets another read and may
    // reach 8192 before this gives up.
    if (answer.size() > kMostAnswer) {
      result.problem = "SCPI socket: no end to the answer";
      return result;
    }
    if (!connection.ReadSome(answer, kMostAnswer, deadline)) {
      result.problem = "SCPI socket: " + connection.problem();
      return result;
    }
  }
  // Anything after the first newline is dropped; "A,B\r\n" becomes "A,B".
  result.text = TrimAnswer(answer.substr(0, answer.find('\n')));
  if (result.text.empty()) result.problem = "SCPI socket: an empty answer to *IDN?";
  return result;
}

}  // namespace zu::discovery

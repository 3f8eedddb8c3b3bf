// A simulated message-based instrument: it takes program messages, answers the queries its
// description gives dialogues for, and behaves as SCPI instruments do otherwise. A message
// ends at a newline or at END; surrounding blanks, CR and LF are not part of it, and it is
// compared with the dialogues' queries without regard to case. Built in, unless a dialogue
// says otherwise: "*IDN?" (from the described identity, when there is one), "SYST:ERR?"
// (also SYSTEM:ERROR[:NEXT]?; the oldest error, or 0,"No error") and "*CLS" (empties the
// error queue). A message it does not know queues -113,"Undefined header" and gets no
// answer; one longer than 64 KiB is dropped with -223,"Too much data"; at most 64 answers
// wait to be read (more: -350,"Queue overflow"), and at most 16 errors. Each answer is the response text and a newline, sent with END.
//
// A plain value; one thread at a time (the session's I/O mutex).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace simvisa {

struct Dialogue {
  std::string query;     // as described; matched without regard to case
  std::string response;  // the answer, without its newline
  bool answers = true;   // false: a command, taken without an answer
};

class SimulatedInstrument {
 public:
  // identity: the answer to *IDN?, or empty when the description gives none.
  SimulatedInstrument(std::vector<Dialogue> dialogues, std::string identity);

  // Bytes from the controller; end: the last of them came with END.
  void Receive(const uint8_t* data, size_t count, bool end);
  // Answers not read yet, oldest first; each one is a message that ends with END.
  std::deque<std::string>& output() { return output_; }
  // Device clear: unread input and answers are dropped (the error queue stays).
  void Clear();
  // IEEE 488.2 status byte: 0x10 (MAV) while an answer waits, 0x04 while an error waits.
  uint16_t StatusByte() const;

 private:
  void Execute(const std::string& message);
  void PushError(int code, const char* text);

  std::vector<Dialogue> dialogues_;
  std::string identity_;
  std::string input_;                // bytes of a message not complete yet
  bool discarding_ = false;          // the message overflowed input_: skip to its end
  std::deque<std::string> output_;   // answers, each with its newline
  std::deque<std::string> errors_;   // "code,\"text\"", oldest first
};

}  // namespace simvisa

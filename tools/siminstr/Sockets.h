// Sockets of zu-siminstr's endpoints: bound to a numeric address (never a name to look up),
// close-on-exec, and only on loopback unless the program runs in a network namespace other
// than the machine's own (that of process 1), such as one a test made for itself.
//
// Every function throws SimInstrError (tools/siminstr/SimInstrError.h) naming the address and the failing call.
// Thread-safety: no shared state.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "kit/UniqueFd.h"

namespace siminstr {

// A socket of type (SOCK_STREAM listening, or SOCK_DGRAM) bound to address:port (0: any
// free port). A listening socket has TCP_NODELAY, which the connections it accepts inherit:
// an answer or RPC reply goes out at once instead of waiting for the client's delayed
// acknowledgement of the one before.
kit::UniqueFd BoundSocket(const std::string& address, uint16_t port, int type);
uint16_t LocalPort(int fd);
// "address:port" of the peer of a connected socket, or of a datagram's sender.
std::string PeerText(const sockaddr* peer);
// Throws unless address is a loopback address or the namespace is not the machine's.
void CheckAddressAllowed(const std::string& address);

}  // namespace siminstr

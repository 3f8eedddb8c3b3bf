// Where a broker is and how to log in to it, from the command line: the address
// `mqtt://HOST[:PORT]` or `mqtts://HOST[:PORT]` (TLS), and the credentials file. Pure
// functions but the file read; each throws HostError.
#pragma once

#include <optional>
#include <string>

namespace visasys {

struct BrokerAddress {
  bool tls = false;
  std::string host;  // a name or an address (IPv6 without its brackets)
  int port = 1883;   // 1883 for mqtt://, 8883 for mqtts:// unless given
  // As the user gave it, for messages: "mqtt://127.0.0.1:1883".
  std::string Url() const;
};

// Parses the --broker value; usage error (status 2) for anything else.
BrokerAddress ParseBrokerUrl(const std::string& url);

struct BrokerCredentials {
  std::string username;
  std::string password;
};

// The credentials file: lines "username=NAME" and "password=SECRET" (the rest of the line, as
// it is), empty lines and lines starting with '#' ignored; a username is required. Status 5
// when the file cannot be read, status 2 when a line is none of these.
BrokerCredentials ParseCredentials(const std::string& text, const std::string& path);
BrokerCredentials ReadCredentialsFile(const std::string& path);

}  // namespace visasys

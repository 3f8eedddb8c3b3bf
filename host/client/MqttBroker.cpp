/*
 * Turns the --broker value and the credentials file into plain structs and refuses what does not
 * fit with a HostError. ParseBrokerUrl takes off the scheme, which sets TLS and the default port,
 * then splits host from port; BrokerAddress::Url joins them again for messages.
 * ReadCredentialsFile loads the whole file and leaves its text to ParseCredentials, so a file
 * problem and a content problem end with different statuses.
 */
#include "host/client/MqttBroker.h"

#include <fstream>
#include <sstream>

#include "host/client/Errors.h"

namespace visasys {

namespace {

HostError BadUrl(const std::string& url, const std::string& why) {
  return HostError(kExitUsage, "--broker '" + url + "'", why + " (give mqtt://HOST[:PORT] or mqtts://HOST[:PORT])");
}

int PortOf(const std::string& url, const std::string& text) {
  // At most five digits keeps stoi from overflowing, and the digit test refuses signs and blanks.
  // "65536" gets past this line and fails the range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw BadUrl(url, "the port must be a number from 1 to 65535");
  }
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) throw BadUrl(url, "the port must be a number from 1 to 65535");
  return port;
}

}  // namespace

std::string BrokerAddress::Url() const {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(tls ? "mqtts://" : "mqtt://") + shown + ":" + std::to_string(port);
}

BrokerAddress ParseBrokerUrl(const std::string& url) {
  BrokerAddress address;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    address.tls = true;
    address.port = 8883;
    rest = url.substr(8);
  } else {
    throw BadUrl(url, "unknown scheme");
  }
  // One closing slash is accepted; with two, the second is still there for the next check to
  // refuse.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/@?# ") != std::string::npos) throw BadUrl(url, "only a host and a port may follow the scheme");
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    // For "[::1]:8884" `close` is 4, the host is the three characters "::1" and the port text
    // starts at index 6. A colon with nothing after it is an error, not a request for the default.
    const size_t close = rest.find(']');
    if (close == std::string::npos) throw BadUrl(url, "an IPv6 address needs its closing ']'");
    address.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw BadUrl(url, "only ':PORT' may follow the address");
      port = rest.substr(close + 2);
      if (port.empty()) throw BadUrl(url, "the port must be a number from 1 to 65535");
    }
  } else {
    const size_t colon = rest.find(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      // A second colon means an IPv6 address without brackets, where host and port cannot be told
      // apart.
      if (port.empty() || port.find(':') != std::string::npos) throw BadUrl(url, "the port must be a number from 1 to 65535");
    }
  }
  if (address.host.empty()) throw BadUrl(url, "the host is missing");
  // Without a port in the URL the scheme's default, 1883 or 8883, stays.
  if (!port.empty()) address.port = PortOf(url, port);
  return address;
}

BrokerCredentials ParseCredentials(const std::string& text, const std::string& path) {
  BrokerCredentials credentials;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // A file with CRLF line ends would otherwise leave the '\r' at the end of the name or
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so "password=a=b" gives "a=b". Blanks are kept, and a
    // repeated key replaces the earlier value.
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    if (equals == std::string::npos || (key != "username" && key != "password")) {
      // The message gives the line's number and not its text, which may hold a password.
      throw HostError(kExitUsage, "--credentials " + path,
                      "line " + std::to_string(number) + " is neither username=NAME nor password=SECRET");
    }
    (key == "username" ? credentials.username : credentials.password) = line.substr(equals + 1);
  }
  // A password may be missing and is then empty; "username=" without a name is refused like no
  // line at all.
  if (credentials.username.empty()) throw HostError(kExitUsage, "--credentials " + path, "it names no username=NAME");
  return credentials;
}

BrokerCredentials ReadCredentialsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  // An empty file sets the fail bit of `text`, not of `file`, so it passes here and is refused for
  // its missing username.
  if (!file || file.bad()) throw HostError(kExitFile, "reading the credentials file " + path, "it cannot be read");
  return ParseCredentials(text.str(), path);
}

}  // namespace visasys

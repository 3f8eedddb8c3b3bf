/*
 * Checks ConnectTcp against a real loopback listener while a fake resolver stands in for name
 * lookup. The fixture installs the resolver before each test and removes it afterwards, so a
 * replaced lookup does not leak into other tests. The resolver also keeps the hint flags it was
 * given, which lets the last test see how a name was looked up and not just whether the connection
 * failed.
 */
#include "simvisa/TcpConnector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "simvisa/TestSupport.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace {

int g_lastHintFlags = 0;

// Names the tests resolve without asking any name server.
int FakeResolver(const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
  // Holds the flags of the latest lookup only, so a test must check them before its next
  // ConnectTcp call.
  g_lastHintFlags = hints->ai_flags;
  if (std::strcmp(host, "bench.lab") == 0) return ::getaddrinfo("127.0.0.1", service, hints, out);
  // TEST-NET-1: documentation addresses, never routed.
  if (std::strcmp(host, "remote.lab") == 0) return ::getaddrinfo("192.0.2.1", service, hints, out);
  return EAI_NONAME;
}

class TcpConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetResolverForTesting(FakeResolver); }
  void TearDown() override { SetResolverForTesting(nullptr); }
};

TEST_F(TcpConnectorTest, ConnectsThroughTheResolverAndReportsBothEnds) {
  testing::LoopbackListener listener;
  TcpConnection c;
  ASSERT_EQ(ConnectTcp("bench.lab", static_cast<uint16_t>(listener.port()), 1000, &c), kSuccess);
  EXPECT_GE(c.fd, 0);
  EXPECT_EQ(c.peerAddress, "127.0.0.1");
  EXPECT_EQ(c.peerPort, listener.port());
  EXPECT_EQ(c.localAddress, "127.0.0.1");
  EXPECT_NE(listener.AcceptPeerPort(), -1);
  ::close(c.fd);
}

TEST_F(TcpConnectorTest, NamesThatDoNotResolveAndPortsThatRefuse) {
  TcpConnection c;
  EXPECT_EQ(ConnectTcp("nowhere.lab", 5025, 1000, &c), kErrorRsrcNotFound);
  EXPECT_EQ(c.fd, -1);
  int unused = testing::UnusedLoopbackPort();
  EXPECT_EQ(ConnectTcp("bench.lab", static_cast<uint16_t>(unused), 1000, &c), kErrorRsrcNotFound);
  EXPECT_EQ(c.fd, -1);
}

TEST_F(TcpConnectorTest, StaysOnLoopbackUnlessTheNetworkIsAllowed) {
  testing::ScopedEnv scope("SIMVISA_NETWORK", "");
  ASSERT_TRUE(NetworkScopeIsLoopback());
  TcpConnection c;
  // A remote address is refused before any packet is sent, and names are not looked up
  // in DNS.
  EXPECT_EQ(ConnectTcp("remote.lab", 5025, 60000, &c), kErrorRsrcNotFound);
  EXPECT_EQ(c.fd, -1);
  EXPECT_NE(g_lastHintFlags & AI_NUMERICHOST, 0);
  ConnectTcp("localhost", static_cast<uint16_t>(testing::UnusedLoopbackPort()), 1000, &c);
  // FakeResolver answers localhost with EAI_NONAME, so the connect result is ignored. What counts
  // is that this lookup came without AI_NUMERICHOST, unlike the one for remote.lab.
  EXPECT_EQ(g_lastHintFlags & AI_NUMERICHOST, 0);
  testing::ScopedEnv any("SIMVISA_NETWORK", "any");
  EXPECT_FALSE(NetworkScopeIsLoopback());
}

}  // namespace
}  // namespace simvisa

#include "simvisa/TcpConnector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "simvisa/TestSupport.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace {

// Names the tests resolve without asking any name server.
int FakeResolver(const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
  if (std::strcmp(host, "bench.lab") == 0) return ::getaddrinfo("127.0.0.1", service, hints, out);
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

}  // namespace
}  // namespace simvisa

// The fleet's topic layout on its own: escaping of resource names, rack names, topics parsed
// back, the view built from messages, and the broker's address and credentials.
#include <gtest/gtest.h>

#include "host/client/Errors.h"
#include "host/client/FleetTopics.h"
#include "host/client/FleetView.h"
#include "host/client/MqttBroker.h"
#include "host/client/PropertyTags.h"

namespace visasys {
namespace {

// Each name is escaped, unescaped, and sent through ItemTopic and ParseFleetTopic, so the topic
// builder and the parser are held to the same escaping. A slash would start a new level, and + and
// # are MQTT wildcards. The percent sign has to be escaped as well: the name "%2F" becomes
// "%252F", because left as it is it would come back as "/".
TEST(FleetTopicsTest, EscapingKeepsEveryNameOneLevelAndComesBack) {
  struct Case {
    std::string name, level;
  };
  // An escape is a percent sign and two upper-case hex digits for one byte: tab gives %09, DEL
  // gives %7F. Colons and the UTF-8 bytes of Ω pass unchanged, so ordinary resource names stay
  // readable in a topic.
  const std::vector<Case> cases = {
      {"GPIB0::5::INSTR", "GPIB0::5::INSTR"},
      {"TCPIP0::host/a::inst0::INSTR", "TCPIP0::host%2Fa::inst0::INSTR"},
      {"a+b#c", "a%2Bb%23c"},
      {"100%", "100%25"},
      {"%2F", "%252F"},
      {"tab\there\n", "tab%09here%0A"},
      {"del\x7f", "del%7F"},
      {"Ω-meter", "Ω-meter"},
      {"/+#%", "%2F%2B%23%25"},
  };
  for (const Case& c : cases) {
    const std::string level = EscapeTopicLevel(c.name);
    EXPECT_EQ(level, c.level) << c.name;
    // The percent sign is left out of this set because an escaped level may contain it.
    EXPECT_EQ(level.find_first_of("/+#"), std::string::npos) << c.name;
    EXPECT_EQ(UnescapeTopicLevel(level), c.name) << c.name;
    const std::optional<FleetTopic> parsed = ParseFleetTopic(ItemTopic("rack-1", c.name));
    // ASSERT rather than EXPECT: the lines after it dereference the optional, which must not be
    // empty.
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->kind, FleetTopic::Kind::kItem);
    EXPECT_EQ(parsed->rack, "rack-1");
    EXPECT_EQ(parsed->name, c.name);
  }
}

// Unescaping accepts only what escaping can produce. That rules out cut-off or non-hex escapes,
// and also raw slashes, wildcards and control characters, which would have been written as
// escapes.
TEST(FleetTopicsTest, LevelsNoEscapeGivesAreRefused) {
  for (const std::string& level : std::vector<std::string>{"%", "%2", "%G0", "a%2", "x/y", "x+y", "x#", std::string("a\x01", 2)}) {
    EXPECT_FALSE(UnescapeTopicLevel(level)) << level;
  }
}

// RackNameProblem answers with an empty text for a usable name. Rack names are refused rather than
// escaped. The cases fix the limit at 64 characters (65 fail) and demand valid UTF-8: "\xc0\xaf"
// is an overlong encoding of "/".
TEST(FleetTopicsTest, RackNamesThatCannotBeATopicLevelAreRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"bench-3", true},     {"lab.example", true}, {"räck", true},          {std::string(64, 'r'), true},
      {"", false},           {"a/b", false},        {"a+b", false},          {"a#", false},
      {"tab\t", false},      {std::string(65, 'r'), false}, {"\xff\xfe", false}, {"\xc0\xaf", false},
  };
  for (const auto& [rack, good] : cases) EXPECT_EQ(RackNameProblem(rack).empty(), good) << rack;
}

TEST(FleetTopicsTest, TopicsOutsideTheLayoutAreNotTaken) {
  EXPECT_EQ(ParseFleetTopic("zu-visa/v1/r/state")->kind, FleetTopic::Kind::kState);
  EXPECT_EQ(ParseFleetTopic("zu-visa/v1/r/events")->kind, FleetTopic::Kind::kEvents);
  // Prefix, version, rack and item name must all be there, with nothing after them. The last case
  // has the right shape, but its name does not unescape, which refuses the whole topic.
  for (const char* topic : {"zu-visa/v2/r/state", "zu-visa/v1/r", "zu-visa/v1/r/items/", "zu-visa/v1/r/items/a/b",
                            "zu-visa/v1/r/other", "zu-visa/v1//state", "other/v1/r/state", "zu-visa/v1/r/items/%zz"}) {
    EXPECT_FALSE(ParseFleetTopic(topic)) << topic;
  }
  // An escaped item name is a single level, so one + in the last place matches whatever the name
  // holds.
  EXPECT_EQ(AllItemsTopic(), "zu-visa/v1/+/items/+");
  EXPECT_EQ(AllStatesTopic(), "zu-visa/v1/+/state");
  EXPECT_EQ(AllEventsTopic(), "zu-visa/v1/+/events");
}

// The manufacturer is filled in so that the search test can show that it is not looked at.
Item DmmItem() {
  Item item;
  item.properties = {TextProperty(tags::ResourceName, "GPIB0::5::INSTR"), TextProperty(tags::Alias, "dmm"),
                     TextProperty(tags::ModelName, "QX-34465A"), TextProperty(tags::SerialNumber, "QX51004417"),
                     TextProperty(tags::ManufacturerName, "Quendrix")};
  return item;
}

// Rack "b" reports before rack "a", yet "a" comes first in the items and in the JSON, so the order
// does not depend on arrival. An empty payload, which in MQTT also clears a retained message,
// takes the item out.
TEST(FleetViewTest, ItemsOfEveryRackComeFromTheirMessagesAndLeaveWithAnEmptyOne) {
  FleetView view;
  const std::string payload = ItemPayload(DmmItem()).dump();
  EXPECT_EQ(view.Apply(StateTopic("b"), StatePayload(true, "20.0", "host-b").dump()).kind, FleetUpdate::Kind::kState);
  EXPECT_EQ(view.Apply(ItemTopic("b", "GPIB0::5::INSTR"), payload).kind, FleetUpdate::Kind::kItem);
  view.Apply(StateTopic("a"), StatePayload(false, "20.0", "host-a").dump());
  view.Apply(ItemTopic("a", "x/+#"), payload);
  // An unreadable payload adds nothing: the count below stays at 2.
  EXPECT_EQ(view.Apply(ItemTopic("a", "y"), "not json").kind, FleetUpdate::Kind::kIgnored);

  const std::vector<FleetItem> items = view.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].rack, "a");
  // The name comes from the topic, not from the payload, which carries GPIB0::5::INSTR as its
  // resource name.
  EXPECT_EQ(items[0].name, "x/+#");
  EXPECT_EQ(items[1].alias, "dmm");
  EXPECT_EQ(items[1].model, "QX-34465A");
  // An offline rack keeps its items in the view; only its state differs.
  EXPECT_FALSE(view.Online("a"));
  EXPECT_TRUE(view.Online("b"));
  const nlohmann::ordered_json document = FleetJson(view, "");
  EXPECT_EQ(document["racks"][0]["state"], "offline");
  EXPECT_EQ(document["items"][1]["serialNumber"], "QX51004417");

  EXPECT_EQ(view.Apply(ItemTopic("a", "x/+#"), "").kind, FleetUpdate::Kind::kItemGone);
  EXPECT_EQ(view.Items().size(), 1u);
}

TEST(FleetViewTest, FindLooksAtAliasModelAndSerialInAnyLetterCase) {
  FleetView view;
  view.Apply(ItemTopic("r", "GPIB0::5::INSTR"), ItemPayload(DmmItem()).dump());
  // Parts of a value are enough: "qx-344" is found in QX-34465A. The misses include the
  // manufacturer and the resource name, both of which the item does have.
  for (const char* hit : {"DMM", "qx-344", "51004417"}) EXPECT_EQ(view.Items(hit).size(), 1u) << hit;
  for (const char* miss : {"quendrix", "GPIB0", "scope"}) EXPECT_EQ(view.Items(miss).size(), 0u) << miss;
}

TEST(MqttBrokerTest, AddressesAreParsedOrRefused) {
  struct Case {
    std::string url;
    bool tls;
    std::string host;
    int port;
  };
  // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. A lone trailing slash is
  // accepted, and the brackets of an IPv6 address are not part of the host.
  const std::vector<Case> good = {{"mqtt://127.0.0.1", false, "127.0.0.1", 1883},
                                  {"mqtt://127.0.0.1:1999/", false, "127.0.0.1", 1999},
                                  {"mqtts://broker.lab", true, "broker.lab", 8883},
                                  {"mqtts://[::1]:8884", true, "::1", 8884},
                                  {"mqtt://[::1]", false, "::1", 1883}};
  for (const Case& c : good) {
    const BrokerAddress address = ParseBrokerUrl(c.url);
    EXPECT_EQ(address.tls, c.tls) << c.url;
    EXPECT_EQ(address.host, c.host) << c.url;
    EXPECT_EQ(address.port, c.port) << c.url;
  }
  for (const char* bad : {"127.0.0.1", "http://h", "mqtt://", "mqtt://h:0", "mqtt://h:65536", "mqtt://h:x",
                          "mqtt://user:pw@h", "mqtt://h/topic", "mqtt://[::1", "mqtt://h:"}) {
    // A try block instead of EXPECT_THROW, because the status of the error is checked too.
    try {
      ParseBrokerUrl(bad);
      ADD_FAILURE() << bad;
    } catch (const HostError& error) {
      EXPECT_EQ(error.status(), kExitUsage) << bad;
    }
  }
}

TEST(MqttBrokerTest, CredentialsFileLinesAreTakenOrRefused) {
  // The value runs from the first "=" to the end of the line, so the password keeps its second "="
  // and its space. The carriage return, the comment and the blank line are dropped.
  const BrokerCredentials taken = ParseCredentials("# lab broker\nusername=rack\npassword=p=ss word\r\n\n", "f");
  EXPECT_EQ(taken.username, "rack");
  EXPECT_EQ(taken.password, "p=ss word");
  // A password without a username, an unknown key, a line without "=" and an empty file are each
  // refused.
  for (const char* bad : {"password=x\n", "user=x\n", "username rack\n", ""}) {
    EXPECT_THROW(ParseCredentials(bad, "f"), HostError) << bad;
  }
}

}  // namespace
}  // namespace visasys

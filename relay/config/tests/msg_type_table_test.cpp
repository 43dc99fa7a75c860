/*
 * Tests the message type table, which reads a text of bracketed records into message definitions.
 * A header record holds the type, an enabled flag, a code, a name and optionally an answer type,
 * and an enabled header is followed by a record of field groups of four values each. AnswerType
 * gives the listed answer, or the type itself when none is listed, or -1 for unknown types.
 * LoadFromFolder reads the table from a folder, and the last test checks the shipped sample
 * against the message catalogue.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TempDir.h"
#include "protocol/Catalogue.h"
#include "relay/config/MsgTypeTable.h"
#include "relay/config/RelayConfigTexts.h"

using namespace kx::relay;
using kx::relay::test::TempDir;

TEST(MsgTypeTableTest, ShouldReadHeadersFieldsAndAnswerTypes) {
  MsgTypeTable t;
  // The text mixes junk before the first bracket, spaces around values, an empty field record, and
  // types outside the accepted range (10999, 39999) or not numeric, each followed by a field
  // record that goes with it.
  ASSERT_TRUE(t.Parse("junk before\r\n"
                      "[11200|1|Q|\xd7\xca\xbd\xf0|11250]\r\n[10908|C|0|20|10001|C|1|12|tail]\r\n"
                      "[12000|0|Q|disabled]\r\n[never|read]\r\n"
                      "[ 13300 | 1 | X | no answer type ]\r\n[]\r\n"
                      "[10999|1|Q|below range|11049]\r\n[1|C|0|0]\r\n"
                      "[39999|1|Q|above range|40049]\r\n[1|C|0|0]\r\n"
                      "[abc|1|Q|not a number]\r\n[1|C|0|0]\r\n"
                      "[39998|1|Q|last]\r\n")
                  .ok());
  // 11200 lists 11250; 12000, 13300 and 39998 list no answer and answer with themselves; dropped
  // or unknown types give -1.
  struct Case { int type; int answer; } cases[] = {
      {11200, 11250}, {12000, 12000}, {13300, 13300}, {39998, 39998},
      {10999, -1},    {39999, -1},    {11000, -1},    {-5, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(t.AnswerType(c.type), c.answer) << c.type;
  const MsgTypeDef* d = t.Find(11200);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->enabled);
  EXPECT_EQ(d->code, 'Q');
  EXPECT_EQ(d->name, "\xd7\xca\xbd\xf0");
  ASSERT_EQ(d->fields.size(), 2u);  // the incomplete third group is dropped
  EXPECT_EQ(d->fields[1].tag, "10001");
  EXPECT_EQ(d->fields[1].second, 12);
  EXPECT_TRUE(t.Find(12000)->fields.empty());  // disabled: field record not read
  // Four headers survive: 11200, 12000, 13300 and 39998.
  EXPECT_EQ(t.size(), 4u);
}

TEST(MsgTypeTableTest, ShouldStopAtAnUnterminatedRecordAndKeepWhatCameBefore) {
  struct Case { const char* text; size_t kept; bool broken; } cases[] = {
      {"[11200|1|Q|a|11250][10908|C|0|1][11300|1|Q|b|11350][10908", 2, true},  // header was whole
      {"[11200|1|Q|a|11250][10908|C|0|1][11300|1|Q|b|11350", 1, true},
      {"[11200|1|Q|a|11250", 0, true},
      {"[11200|1|Q|a|11250]", 1, false},  // last header without a field record
      {"", 0, false},
      {"]]]", 0, false},
  };
  // A record cut off before its closing bracket stops parsing with kReadError and keeps only the
  // complete headers; a whole header whose field record is cut still counts, so the first case
  // keeps 2.
  for (const auto& c : cases) {
    MsgTypeTable t;
    ConfigResult r = t.Parse(c.text);
    EXPECT_EQ(t.size(), c.kept) << c.text;
    EXPECT_EQ(!r.ok(), c.broken) << c.text;
    if (c.broken) {
      EXPECT_EQ(r.text, config_text::kReadError);
    }
  }
}

TEST(MsgTypeTableTest, ShouldCapNamesTagsAndFieldGroups) {
  std::string name(40, 'N');
  std::string fields;
  // Sixty groups of four, each with a seven-character tag, to exceed both the field-group cap and
  // the tag length.
  for (int i = 0; i < 60; ++i) fields += (i ? "|" : "") + std::string("1234567|C|1|2");
  MsgTypeTable t;
  ASSERT_TRUE(t.Parse("[11200|1|Q|" + name + "|11250][" + fields + "]").ok());
  const MsgTypeDef* d = t.Find(11200);
  // The 40-character name is cut to kMsgNameMax, and tags keep their first five characters.
  EXPECT_EQ(d->name.size(), kMsgNameMax);
  EXPECT_EQ(d->fields.size(), kMaxMsgFields);
  EXPECT_EQ(d->fields[0].tag, "12345");
}

TEST(MsgTypeTableTest, ShouldLoadFromTheProgramFolder) {
  TempDir dir;
  MsgTypeTable t;
  // An empty folder gives kConfigMissing and leaves every type unknown.
  EXPECT_EQ(t.LoadFromFolder(dir.path()).code, kConfigMissing);
  EXPECT_EQ(t.AnswerType(11200), -1);
  ASSERT_TRUE(t.LoadFromFolder(KX_RELAY_CONFIG_SAMPLE_DIR).ok());
  EXPECT_EQ(t.AnswerType(11700), 11750);
  EXPECT_EQ(t.AnswerType(13500), 13550);
}

// The sample shipped beside the configuration, read through the table reader, must give every
// request the answer type the message catalogue gives it.
TEST(MsgTypeTableTest, ShouldAgreeWithTheCatalogueInTheSample) {
  MsgTypeTable t;
  // The trailing separator checks that a folder path given in that form loads too.
  ASSERT_TRUE(t.LoadFromFolder(std::string(KX_RELAY_CONFIG_SAMPLE_DIR) + "/").ok());
  std::set<int> compared;
  for (const auto& m : kx::catalogue::Messages()) {
    // Only requests to the server that have a reply and a purely numeric type are compared, and
    // only those the sample lists.
    if (m.direction != kx::catalogue::Direction::ToServer || m.reply.empty() || m.type.empty() ||
        m.type.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const int type = std::stoi(std::string(m.type));
    if (!t.Find(type)) continue;
    compared.insert(type);
    EXPECT_EQ(std::to_string(t.AnswerType(type)), m.reply) << m.type << " " << m.meaning;
  }
  // Every sample type must have been compared, so the sample holds no type that is not such a
  // catalogue request.
  EXPECT_EQ(compared.size(), t.size()) << "a type of the sample is not a request of the catalogue";
  EXPECT_NE(t.Find(11800), nullptr);
  EXPECT_NE(t.Find(12000), nullptr);
}

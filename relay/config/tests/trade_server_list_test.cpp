/*
 * Tests the trade server directory and the selection built on it. TradeServerDirectory is given
 * the relay's folder and reads provinces and futures companies from a list file in the parent
 * folder, or from the file named by kxselecttrade.ini. It reads a province's servers from
 * traderaddress/<number>-<name>.ini, keeping only the chosen company's servers. ServerSelection
 * steps through province, company and server choices and copies the chosen server into an
 * AccountDraft. Counts are capped, broken entries skipped, and file names that leave the folder
 * refused.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/Encoding.h"
#include "relay/config/ServerSelection.h"
#include "relay/config/TradeServerList.h"

using namespace kx::relay;
using kx::relay::test::TempDir;

namespace {

// A draft with only the account set, so the tests can see that picking a server leaves it alone.
AccountDraft Draft() {
  AccountDraft d;
  d.account = "kept";
  return d;
}

// The terminal's folder with the relay in "bin" below it.
class TradeServerListTest : public ::testing::Test {
 protected:
  // Province03 and Futures04 lack their numbers and are expected to be skipped, leaving two
  // provinces and three companies; Futures02 is kept without a short name.
  TradeServerListTest() {
    dir_.Put("kxwholetrade.ini", platform::Utf8ToGbk(
        "[Province]\r\nNum=3\r\nProvince01=上海,21\r\nProvince02=大连,41\r\nProvince03=broken\r\n"
        "[Futures]\r\nNum=4\r\nFutures01=中信期货,21,8001,ZXQH\r\nFutures02=中粮期货,21,8002\r\n"
        "Futures03=大商期货,41,8101,DSQH\r\nFutures04=no code,21\r\n"));
    // Only province 21 gets a server file, and province 41 has none.
    dir_.Put("traderaddress/21-" + platform::Utf8ToGbk("上海") + ".ini", platform::Utf8ToGbk(
        "[SERVER]\r\nNum=4\r\n"
        "[SERVER01]\r\nOrderType=1\r\nFuturestype=8001\r\nName=电信主站\r\nAddress=127.0.0.1\r\nTransPort=18601\r\nBroker=0001\r\n"
        "[SERVER02]\r\nOrderType=3\r\nFuturestype=8001\r\nName=skipped type 3\r\nAddress=127.0.0.2\r\nTransPort=1\r\n"
        "[SERVER03]\r\nOrderType=1\r\nFuturestype=8002\r\nName=other company\r\nAddress=127.0.0.3\r\nTransPort=2\r\n"
        "[SERVER04]\r\nOrderType=2\r\nFuturestype=8001\r\nName=备用\r\nAddress=127.0.0.4\r\nTransPort=18602\r\nBroker=0001\r\n"));
    // The relay sits in bin below the terminal folder, so the directory reads the list files one
    // level up.
    std::filesystem::create_directories(dir_.File("bin"));
  }
  TempDir dir_;
};

TEST_F(TradeServerListTest, ShouldListProvincesCompaniesAndTheChosenCompanysServers) {
  TradeServerDirectory d(dir_.File("bin"));
  ASSERT_TRUE(d.Load().ok());
  ASSERT_EQ(d.provinces().size(), 2u);
  EXPECT_EQ(d.provinces()[1].number, 41);
  ASSERT_EQ(d.companies().size(), 3u);
  // CompaniesOf filters by province number and keeps file order.
  auto sh = d.CompaniesOf(21);
  ASSERT_EQ(sh.size(), 2u);
  EXPECT_EQ(sh[0].code, 8001);
  EXPECT_EQ(sh[0].shortName, "ZXQH");
  std::vector<TradeServer> servers;
  ASSERT_TRUE(d.Servers(sh[0], &servers).ok());
  // SERVER02 (order type 3) and SERVER03 (company 8002) are left out, leaving the two servers of
  // 8001.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].name, platform::Utf8ToGbk("电信主站"));
  EXPECT_EQ(servers[0].address, "127.0.0.1");
  EXPECT_EQ(servers[0].port, 18601);
  EXPECT_EQ(servers[0].broker, "0001");
  EXPECT_EQ(servers[1].port, 18602);
  // A province without a server file.
  EXPECT_EQ(d.Servers(d.CompaniesOf(41)[0], &servers).code, kConfigMissing);
  // The failed lookup also empties the output vector.
  EXPECT_TRUE(servers.empty());
}

TEST_F(TradeServerListTest, ShouldSearchByNameOrShortName) {
  TradeServerDirectory d(dir_.File("bin"));
  ASSERT_TRUE(d.Load().ok());
  struct Case { std::string typed; std::vector<int> codes; } cases[] = {
      {platform::Utf8ToGbk("中"), {8001, 8002}},
      {platform::Utf8ToGbk("中粮"), {8002}},
      {"zx", {8001}},
      {"DS", {8101}},
      {"", {}},
      {"nothing", {}},
  };
  // Matching is by name or by short name without regard to case, and an empty text finds nothing.
  for (const auto& c : cases) {
    std::vector<int> got;
    for (const auto& f : d.Search(c.typed)) got.push_back(f.code);
    EXPECT_EQ(got, c.codes) << c.typed;
  }
}

TEST_F(TradeServerListTest, ShouldFollowTheSelectedListFile) {
  // kxselecttrade.ini redirects the list to another file in the same folder.
  dir_.Put("kxselecttrade.ini", "[FILENAME]\r\nFile=mine.ini\r\n");
  dir_.Put("mine.ini", "[Province]\r\nNum=1\r\nProvince01=X,1\r\n");
  TradeServerDirectory d(dir_.File("bin"));
  ASSERT_TRUE(d.Load().ok());
  EXPECT_EQ(d.listFile(), dir_.File("mine.ini"));
  EXPECT_EQ(d.provinces().size(), 1u);
  // Names that climb out of the folder, with either separator, are rejected and clear the lists
  // loaded before.
  for (const char* bad : {"..\\..\\etc\\x.ini", "../x.ini", ".."}) {
    dir_.Put("kxselecttrade.ini", std::string("[FILENAME]\r\nFile=") + bad + "\r\n");
    EXPECT_EQ(d.Load().code, kConfigRejected) << bad;
    EXPECT_TRUE(d.provinces().empty());
  }
  dir_.Put("kxselecttrade.ini", "[FILENAME]\r\nFile=absent.ini\r\n");
  // A named file that does not exist gives kConfigMissing.
  EXPECT_EQ(d.Load().code, kConfigMissing);
}

TEST_F(TradeServerListTest, ShouldCapCountsAndSkipBrokenEntries) {
  TradeServerDirectory d(".");
  // The huge province count still reads only the entries present. B (1001), C (-1) and the
  // nameless fourth entry are dropped, leaving one province, and the negative company count reads
  // none.
  d.ParseLists("[Province]\r\nNum=2000000000\r\nProvince01=A,1\r\nProvince02=B,1001\r\nProvince03=C,-1\r\nProvince04=,3\r\n"
               "[Futures]\r\nNum=-4\r\nFutures01=F,1,1\r\n");
  ASSERT_EQ(d.provinces().size(), 1u);
  EXPECT_TRUE(d.companies().empty());
  std::string longName(30, 'N');
  // Name and short name are cut to kCompanyNameMax and kCompanyShortMax.
  d.ParseLists("[Futures]\r\nNum=1\r\nFutures01=" + longName + ",1,5,SHORTNAMETOOLONG\r\n");
  ASSERT_EQ(d.companies().size(), 1u);
  EXPECT_EQ(d.companies()[0].name.size(), kCompanyNameMax);
  EXPECT_EQ(d.companies()[0].shortName.size(), kCompanyShortMax);
  // An unreadable TransPort becomes 0 instead of dropping the server.
  auto servers = TradeServerDirectory::ParseServers("[SERVER]\r\nNum=999999\r\n[SERVER01]\r\nFuturestype=5\r\nTransPort=x\r\n", 5);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].port, 0);
  EXPECT_TRUE(TradeServerDirectory::ParseServers("[SERVER01]\r\nFuturestype=5\r\n", 5).empty());  // no Num
}

TEST_F(TradeServerListTest, ShouldRefuseProvinceNamesThatAreNotFileNames) {
  dir_.Put("kxwholetrade.ini", "[Province]\r\nNum=1\r\nProvince01=../../x,5\r\n[Futures]\r\nNum=1\r\nFutures01=F,5,9\r\n");
  TradeServerDirectory d(dir_.File("bin"));
  ASSERT_TRUE(d.Load().ok());
  std::vector<TradeServer> servers;
  // A province name containing .. would lead out of the traderaddress folder, so Servers refuses
  // it.
  EXPECT_EQ(d.Servers(d.companies()[0], &servers).code, kConfigRejected);
}

}  // namespace

namespace {

TEST_F(TradeServerListTest, ShouldFillTheEditorFromTheChosenServer) {
  // The selection loads the directory when it is built and keeps that result for loadResult.
  ServerSelection sel(dir_.File("bin"));
  ASSERT_TRUE(sel.loadResult().ok());
  ASSERT_TRUE(sel.ChooseProvince(0));
  EXPECT_EQ(sel.company(), 0);  // the first company is selected at once
  ASSERT_EQ(sel.servers().size(), 2u);
  AccountDraft d = Draft();
  // Index 1 is the second server kept, SERVER04, and its port goes into the draft as text.
  ASSERT_TRUE(sel.Pick(1, &d));
  EXPECT_EQ(d.address, "127.0.0.4");
  EXPECT_EQ(d.port, "18602");
  EXPECT_EQ(d.broker, "0001");
  EXPECT_EQ(d.futuresType, 8001);
  EXPECT_EQ(d.account, "kept");
  // An index past the server list fails, and so does an unknown province.
  EXPECT_FALSE(sel.Pick(2, &d));
  EXPECT_FALSE(sel.ChooseProvince(5));

  // Searching and choosing a result selects that company.
  auto found = sel.Search("DS");
  ASSERT_EQ(found.size(), 1u);
  // ChooseFound switches province and company even when the server file is missing, which leaves
  // no servers to pick.
  EXPECT_EQ(sel.ChooseFound(found[0]).code, kConfigMissing);  // its province has no server file
  EXPECT_EQ(sel.companies()[static_cast<size_t>(sel.company())].code, 8101);
  EXPECT_TRUE(sel.servers().empty());
  EXPECT_FALSE(sel.Pick(0, &d));
}

TEST_F(TradeServerListTest, ShouldKeepTheSelectionWhenAFoundCompanyIsNotListed) {
  ServerSelection sel(dir_.File("bin"));
  ASSERT_TRUE(sel.ChooseProvince(0));
  ASSERT_TRUE(sel.ChooseCompany(1).ok());  // the second company of the first province
  ASSERT_EQ(sel.servers().size(), 1u);
  struct Case { const char* why; FuturesCompany c; } stale[] = {
      {"other province, shorter list", {"ghost", 41, 9999, ""}},
      {"same province, unknown name", {"ghost", 21, 8001, ""}},
      {"no such province", {"ghost", 77, 8002, ""}},
  };
  // A company absent from the lists fails with kConfigMissing and keeps the earlier company and
  // its servers, so Pick still fills in the server of 8002.
  for (const auto& s : stale) {
    EXPECT_EQ(sel.ChooseFound(s.c).code, kConfigMissing) << s.why;
    EXPECT_EQ(sel.company(), 1) << s.why;
    AccountDraft d = Draft();
    ASSERT_TRUE(sel.Pick(0, &d)) << s.why;
    EXPECT_EQ(d.address, "127.0.0.3") << s.why;
    EXPECT_EQ(d.futuresType, 8002) << s.why;  // the company the servers belong to
  }
}

}  // namespace

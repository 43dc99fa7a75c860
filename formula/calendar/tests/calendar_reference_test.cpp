// Full-range comparisons against references that do not share our tables: lunar days from
// python3-lunardate, solar-term days from python3-ephem, day differences from Python's datetime.
// The reference data is produced at test time by calendar_reference.py.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "formula/calendar/CalendarFunctions.h"

namespace formula::calendar {
namespace {

using namespace std::chrono;

std::vector<std::string> Reference(const std::string& kind) {
  std::vector<std::string> lines;
  std::string command = std::string("/usr/bin/python3 ") + KX_CALENDAR_REFERENCE_SCRIPT + " " + kind;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe) != nullptr) lines.emplace_back(buf);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

year_month_day Ymd(int yyyymmdd) {
  return year{yyyymmdd / 10000} / month{unsigned(yyyymmdd / 100 % 100)} / day{unsigned(yyyymmdd % 100)};
}

int Yyyymmdd(year_month_day d) {
  return int(d.year()) * 10000 + int(unsigned(d.month())) * 100 + int(unsigned(d.day()));
}

// Consecutive dates on which we disagree, as "first..last" texts.
class Runs {
 public:
  void Add(sys_days d) {
    if (!runs_.empty() && last_ + days{1} == d) {
      runs_.back() = first_text_ + ".." + std::to_string(Yyyymmdd(d));
    } else {
      first_text_ = std::to_string(Yyyymmdd(d));
      runs_.push_back(first_text_ + ".." + first_text_);
    }
    last_ = d;
  }
  const std::vector<std::string>& List() const { return runs_; }

 private:
  std::vector<std::string> runs_;
  std::string first_text_;
  sys_days last_{};
};

TEST(CalendarReferenceTest, ShouldGiveTheLunarDayOfTheReferenceCalendar) {
  const std::vector<std::string> lines = Reference("lunar");
  ASSERT_GT(lines.size(), 54000u);
  const sys_days day1 = sys_days{year{1901} / February / 19};
  Runs tableRuns;
  int checkedLDay = 0;
  for (const std::string& line : lines) {
    char tag = 0;
    int date = 0, expected = 0;
    std::istringstream in(line);
    ASSERT_TRUE(in >> tag >> date >> expected) << line;
    const sys_days d{Ymd(date)};
    const int dayNumber = (d - day1).count() + 1;
    if (LunarDayOfDayNumber(dayNumber) != expected) tableRuns.Add(d);
    if (date >= 20000101 && date <= 20501231) {
      // Inside LDay's own range the function must agree everywhere.
      const float number = float((date / 10000 - 2000) * 10000 + date % 10000);
      ASSERT_EQ(LunarDay(number), expected) << date;
      ++checkedLDay;
    }
  }
  EXPECT_EQ(checkedLDay, 18628);  // every day of 2000..2050
  // Months whose first day our astronomical table and the library's table place on different
  // days, so that every day of the month differs by one. All lie before 2000, outside LDay's
  // range:
  //  - 1906-04: new moon 00:06 UTC+8 on the 24th, i.e. 23:52 on the 23rd on the Beijing meridian
  //    that the calendar used until 1928; the library starts the month a day later.
  //  - 1933-07, 1978-09: new moon at 00:03 and 00:08 UTC+8; the library follows the calendars
  //    issued then (month one day earlier), astronomy gives the later day.
  //  - 1954-11, 1956-12: new moon at 20:30 and 16:12 UTC+8 on the 25th and 2nd; the library
  //    starts those months a day late, a fault of its data.
  const std::vector<std::string> known = {
      "19060423..19060522", "19330722..19330820", "19541125..19541224",
      "19561202..19561231", "19780902..19781001"};
  EXPECT_EQ(tableRuns.List(), known);
}

TEST(CalendarReferenceTest, ShouldFindEverySolarTermOnTheAstronomicalDay) {
  const std::vector<std::string> lines = Reference("solar");
  ASSERT_EQ(lines.size(), 150u * 24u);
  std::vector<std::string> disagreements;
  for (const std::string& line : lines) {
    char tag = 0;
    int y = 0, term = 0, date = 0;
    std::istringstream in(line);
    ASSERT_TRUE(in >> tag >> y >> term >> date) << line;
    const int fromNineteen = date - 19000000;
    const int expectedNumber = fromNineteen >= 1000000 ? fromNineteen - 1000000 : fromNineteen;
    if (SolarTermOn(float(fromNineteen)) != term || SolarTermDateNumber(float(term), y) != expectedNumber)
      disagreements.push_back(line);
  }
  EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " terms differ, first: " << disagreements[0];
}

TEST(CalendarReferenceTest, ShouldCountDaysAsPythonDatetimeDoes) {
  const std::vector<std::string> lines = Reference("datediff");
  ASSERT_GT(lines.size(), 4000u);
  for (const std::string& line : lines) {
    char tag = 0;
    int a = 0, b = 0, expected = 0;
    std::istringstream in(line);
    ASSERT_TRUE(in >> tag >> a >> b >> expected) << line;
    ASSERT_EQ(DateDiffDays(float(a), float(b)), expected) << line;
  }
}

}  // namespace
}  // namespace formula::calendar

// Randomised sequences of cell writes, SetSize, row copies, GetAs
// restructuring, view removal, commits and reopening, checked against an
// in-memory model of what the storage should hold (committed and not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::Cell;

// One column as the storage should hold it. `cells` has one entry for each row of its view, a
// length that Resize and Restructure keep in step with `rows`.
struct ModelColumn {
  std::string name;
  char type;
  std::vector<Cell> cells;
};

struct ModelView {
  std::string name;
  // Kept apart from the cells because a view may have no columns at all, as in "alpha[]", and
  // still have rows.
  int rows = 0;
  std::vector<ModelColumn> columns;    // described
  std::vector<ModelColumn> temporary;  // dropped, readable until the commit
};

struct Model {
  std::vector<ModelView> views;
  // A name is never both here and in `views`, and at most once here: Restructure takes a view out
  // again when it names it.
  std::vector<ModelView> dropped;  // removed since the commit, rows kept

  // Builds the description, such as "alpha[i1:I,s1:S],beta[]", along with the cells, in model
  // order. Temporary columns are left out, so their values are compared only once a Restructure
  // has described them again.
  mk_test::Table ToTable() const {
    mk_test::Table t;
    for (size_t v = 0; v < views.size(); ++v) {
      const ModelView& mv = views[v];
      t.description += (v ? "," : "") + mv.name + "[";
      mk_test::TableView tv;
      tv.name = mv.name;
      for (size_t c = 0; c < mv.columns.size(); ++c) {
        t.description += (c ? "," : "") + mv.columns[c].name + ":" + mv.columns[c].type;
        tv.columns.emplace_back(mv.columns[c].name, mv.columns[c].type);
      }
      t.description += "]";
      for (int r = 0; r < mv.rows; ++r) {
        std::vector<Cell> row;
        for (const ModelColumn& c : mv.columns) row.push_back(c.cells[size_t(r)]);
        tv.rows.push_back(row);
      }
      t.views.push_back(tv);
    }
    return t;
  }
};

// What a cell holds when a row or a column is added without a value being written.
Cell Default(char type) {
  switch (type) {
    case 'I':
      return mk_test::IntCell(0);
    case 'D':
      return mk_test::DoubleCell(0.0);
    case 'S':
      return mk_test::StringCell("");
    default:
      return mk_test::BytesCell("");
  }
}

// Names with a fixed type each: changing a type is tested elsewhere.
const std::pair<const char*, char> kPool[] = {{"i1", 'I'}, {"i2", 'I'}, {"i3", 'I'}, {"d1", 'D'},
                                              {"s1", 'S'}, {"s2", 'S'}, {"b1", 'B'}, {"b2", 'B'}};
const char* const kViewNames[] = {"alpha", "beta", "gamma"};

class Runner {
 public:
  Runner(uint32_t seed, const std::string& path) : random_(seed), path_(path) {
    storage_.reset(new c4_Storage(path_.c_str(), 1));
  }

  // The bounds are cumulative percentages: 45 writes a cell, 45 to 54 resizes, 55 to 61 copies a
  // row, and so on. A step may do nothing, as when no view exists yet.
  void Step() {
    uint32_t op = random_() % 100;
    if (op < 45)
      WriteCell();
    else if (op < 55)
      Resize();
    else if (op < 62)
      CopyRow();
    else if (op < 72)
      Restructure();
    else if (op < 75)
      RemoveView();
    else if (op < 90)
      Commit();
    else
      Reopen();
  }

  void Check(const std::string& where) {
    EXPECT_EQ("", mk_test::Difference(model_.ToTable(), mk_test::DumpStorage(*storage_))) << where;
  }

 private:
  // Gives 0 to n - 1. `n` must be above zero, so callers first rule out empty views and sets.
  int Pick(int n) { return int(random_() % uint32_t(n)); }

  // The pointer goes into `model_.views` and is good only until that vector changes; null when
  // there are no views.
  ModelView* RandomView() {
    return model_.views.empty() ? nullptr : &model_.views[size_t(Pick(int(model_.views.size())))];
  }

  // Names exactly the columns the model describes, in their order, so this GetAs leaves the
  // structure as it is. Temporary columns are not in the text but can still be reached through the
  // view by property name.
  c4_View ViewOf(const ModelView& mv) {
    std::string viewText = mv.name + "[";
    for (size_t c = 0; c < mv.columns.size(); ++c)
      viewText += (c ? "," : "") + mv.columns[c].name + ":" + mv.columns[c].type;
    return storage_->GetAs((viewText + "]").c_str());
  }

  Cell RandomValue(char type) {
    // Values at and just past the ends of what 1, 2 and 4 bits and signed 8 and 16 bits hold, then
    // the 32-bit extremes.
    static const int32_t ints[] = {0,    1,   2,    3,     15,     16,    -1,        127,
                                   -128, 128, -129, 32767, -32768, 32768, INT32_MIN, INT32_MAX};
    // Bit patterns, since values would not do: zero and negative zero compare equal, and a NaN
    // differs from itself. Also here are an infinity, the smallest subnormal and 1.0.
    static const uint64_t doubles[] = {0,
                                       0x8000000000000000ull,
                                       0x7ff8000000000000ull,
                                       0xfff8000000000000ull,
                                       0x7ff0000000000001ull,
                                       0x7ff0000000000000ull,
                                       1,
                                       0x3ff0000000000000ull};
    switch (type) {
      case 'I':
        return mk_test::IntCell(Pick(3) ? ints[Pick(16)] : int32_t(random_()));
      case 'D': {
        Cell c;
        c.type = 'D';
        // The mask clears the exponent, so the random half gives subnormals or zeros of either
        // sign, never a NaN.
        c.number = int64_t(Pick(2) ? doubles[Pick(8)]
                                   : (uint64_t(random_()) << 32 | random_()) & ~(0x7ffull << 52));
        return c;
      }
      default: {
        static const int lengths[] = {0, 0, 1, 5, 40, 99, 101, 998, 1001, 9999, 10001, 20000};
        // Three picks in four stop at 1001 bytes; the last three lengths come up once in sixteen
        // (1/4 of 3/12).
        int length = lengths[Pick(Pick(4) ? 9 : 12)];
        std::string bytes(size_t(length), '\0');
        // Strings are passed as C strings, where a zero byte would end them early, so they get
        // letters only; bytes may hold anything.
        for (char& b : bytes) b = type == 'S' ? char('a' + Pick(26)) : char(random_());
        return type == 'S' ? mk_test::StringCell(bytes) : mk_test::BytesCell(bytes);
      }
    }
  }

  void WriteCell() {
    ModelView* mv = RandomView();
    if (!mv || mv->rows == 0) return;
    // One write in five goes to a dropped column if there is one, since those stay usable until
    // the commit.
    std::vector<ModelColumn>& set =
        (!mv->temporary.empty() && Pick(5) == 0) ? mv->temporary : mv->columns;
    if (set.empty()) return;
    ModelColumn& column = set[size_t(Pick(int(set.size())))];
    int row = Pick(mv->rows);
    Cell value = RandomValue(column.type);
    c4_View view = ViewOf(*mv);
    switch (column.type) {
      case 'I':
        c4_IntProp(column.name.c_str())(view[row]) = int32_t(value.number);
        break;
      case 'D': {
        double d;
        // Copies the bits; a conversion from the integer would give another number.
        std::memcpy(&d, &value.number, 8);
        c4_DoubleProp(column.name.c_str())(view[row]) = d;
        break;
      }
      case 'S':
        c4_StringProp(column.name.c_str())(view[row]) = value.bytes.c_str();
        break;
      default:
        c4_BytesProp(column.name.c_str())(view[row]) =
            c4_Bytes(value.bytes.data(), int(value.bytes.size()));
        break;
    }
    column.cells[size_t(row)] = value;
  }

  void Resize() {
    ModelView* mv = RandomView();
    if (!mv) return;
    int rows = Pick(4) ? Pick(40) : Pick(700);
    ViewOf(*mv).SetSize(rows);
    mv->rows = rows;
    // Dropped columns are resized too, as they may be described again. Going from 30 rows to 10
    // and back to 20 leaves defaults in rows 10 to 19.
    for (auto* set : {&mv->columns, &mv->temporary})
      for (ModelColumn& c : *set) c.cells.resize(size_t(rows), Default(c.type));
  }

  void CopyRow() {
    ModelView* mv = RandomView();
    if (!mv || mv->rows == 0) return;
    int to = Pick(mv->rows), from = Pick(mv->rows);
    c4_View view = ViewOf(*mv);
    // `to` and `from` may be the same row, which must then stay as it is. The copy takes in the
    // dropped columns too.
    view.SetAt(to, view[from]);
    for (auto* set : {&mv->columns, &mv->temporary})
      for (ModelColumn& c : *set) c.cells[size_t(to)] = c.cells[size_t(from)];
  }

  void Restructure() {
    const char* name = kViewNames[Pick(3)];
    std::vector<int> order;
    // Each column is in with an even chance, so the list may be empty and every column of the view
    // dropped.
    for (int i = 0; i < 8; ++i)
      if (Pick(2)) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random_);
    std::string viewText = std::string(name) + "[";
    for (size_t i = 0; i < order.size(); ++i)
      viewText +=
          (i ? "," : "") + std::string(kPool[order[i]].first) + ":" + kPool[order[i]].second;
    storage_->GetAs((viewText + "]").c_str());

    auto it = std::find_if(model_.views.begin(), model_.views.end(),
                           [&](const ModelView& v) { return v.name == name; });
    auto again = std::find_if(model_.dropped.begin(), model_.dropped.end(),
                              [&](const ModelView& v) { return v.name == name; });
    if (it == model_.views.end() && again != model_.dropped.end()) {
      // Named again before the commit: back at the end, with its rows.
      model_.views.push_back(*again);
      model_.dropped.erase(again);
      // The push_back may have moved the views, so the iterator is taken anew.
      it = model_.views.end() - 1;
    }
    if (it == model_.views.end()) {
      ModelView fresh;
      fresh.name = name;
      for (int i : order) fresh.columns.push_back(ModelColumn{kPool[i].first, kPool[i].second, {}});
      model_.views.push_back(fresh);
      return;
    }
    // Described and dropped columns are searched together: going from [i1,s1] to [s1] and then to
    // [s1,i1] before a commit brings i1 back with its cells.
    std::vector<ModelColumn> old = it->columns;
    old.insert(old.end(), it->temporary.begin(), it->temporary.end());
    std::vector<ModelColumn> fresh;
    for (int i : order) {
      auto match = std::find_if(old.begin(), old.end(),
                                [&](const ModelColumn& c) { return c.name == kPool[i].first; });
      if (match != old.end()) {
        fresh.push_back(*match);
        // What is left in `old` at the end is what the new text does not name, and becomes the
        // temporary set.
        old.erase(match);
      } else {
        fresh.push_back(ModelColumn{kPool[i].first, kPool[i].second,
                                    std::vector<Cell>(size_t(it->rows), Default(kPool[i].second))});
      }
    }
    it->columns = fresh;
    it->temporary = old;
  }

  void RemoveView() {
    ModelView* mv = RandomView();
    if (!mv) return;
    // A bare name, without brackets, removes the view.
    storage_->GetAs(mv->name.c_str());
    // Copied before the erase, because `mv` points into `views`.
    model_.dropped.push_back(*mv);
    model_.views.erase(model_.views.begin() + (mv - model_.views.data()));
  }

  void Commit() {
    ASSERT_TRUE(storage_->Commit(false));
    // Cleared before the copy below, so that a reopened model has no dropped columns or views
    // either.
    for (ModelView& v : model_.views) v.temporary.clear();
    model_.dropped.clear();
    committed_ = model_;
  }

  void Reopen() {
    // The old storage must close first: while it is open it is the file's one writer, and a second
    // would be refused.
    storage_.reset();
    storage_.reset(new c4_Storage(path_.c_str(), 1));
    ASSERT_TRUE(storage_->Strategy().IsValid());
    model_ = committed_;  // uncommitted changes are gone
  }

  std::mt19937 random_;
  std::string path_;
  std::unique_ptr<c4_Storage> storage_;
  // `committed_` starts empty like the new file, so a Reopen before the first commit goes back to
  // no views.
  Model model_, committed_;
};

TEST(RandomisedModel, StorageMatchesTheModelAfterEveryStep) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    mk_test::TempDir dir;
    // Declared after `dir`, so the storage closes before the directory object is destroyed.
    Runner runner(seed, dir.Path("model.mk"));
    for (int step = 0; step < 250; ++step) {
      runner.Step();
      // A failed ASSERT in Commit or Reopen returns only from that method, so the test has to look
      // for it here.
      if (::testing::Test::HasFatalFailure()) return;
      if (step % 10 == 9)
        runner.Check("seed " + std::to_string(seed) + " step " + std::to_string(step));
      // Stops at the first difference, as later steps would only repeat it.
      if (::testing::Test::HasFailure()) return;
    }
    runner.Check("seed " + std::to_string(seed) + " end");
  }
}

}  // namespace

// The storage on its own: random replacements checked against a std::string,
// with every leaf's summary and context checked against a fresh reading.
#include "text/storage/storage.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/search.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {
namespace {

std::string Piece(std::mt19937& rng) {
  static const char* const kParts[] = {
      "ab",     "\n",         "\r\n",       "\r",     "\t",     "\u00E9", "\u0301",
      "\u4E2D", "\U0001F600", "\U0001F1EB", "\u200D", "\u0600", "line\n", "  ",
  };
  std::string s;
  for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i)
    s += kParts[rng() % std::size(kParts)];
  return s;
}

int64_t Cps(const std::string& s) {
  return unicode::CountCodePoints(s);
}

size_t ByteOf(const std::string& s, int64_t pos) {
  return unicode::EncodeUtf8(unicode::DecodeUtf8(s).substr(0, static_cast<size_t>(pos))).size();
}

std::string All(const Storage& st) {
  std::string out;
  st.appendUtf8(out, 0, st.length());
  return out;
}

// A leaf keeps its contexts packed: every context the machine meets comes
// back whole, whatever cluster is open (a leaf may start inside any).
TEST(LeafTest, KeepsEveryContextTheMachineMeets) {
  const std::u32string texts[] = {
      U"ab\tc\r\n",
      U"e\u0301\u0301x",                              // marks
      U"\U0001F1EB\U0001F1F7\U0001F1E9",              // flags
      U"\U0001F469\u200D\U0001F469\u200D\U0001F467",  // a joined emoji
      U"\U0001F3F4\U000E0067\U000E0062\U000E007F",    // tags ending in CANCEL TAG
      U"\U0001F600\U000E0061\U000E0062x",             // tags that never end
      U"\u200B\u200B\u00AD",                          // invisible
      U"\u4E2D\uFE0F\u0600a",
      U"\U0010FFFF\U000E0001",
  };
  for (const std::u32string& text : texts) {
    Walk walk;
    for (const char32_t cp : text) {
      walk.step(cp);
      const Context c = walk.context;
      EXPECT_EQ(Context(PackedContext(c)), c) << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(Context(PackedContext()), Context{});
  EXPECT_LT(sizeof(PackedContext), sizeof(Context));
}

TEST(StorageTreeTest, RandomReplacementsKeepEveryLeafConsistent) {
  for (const size_t leaf : {4, 5, 11, 32}) {
    SCOPED_TRACE("leaves of " + std::to_string(leaf) + " bytes");
    std::mt19937 rng(static_cast<uint32_t>(leaf));
    std::string model;
    for (int i = 0; i < 20; ++i) model += Piece(rng);
    Storage st{std::string(model), leaf};
    std::vector<Pieces> kept;  // removed text lives on in the history
    ASSERT_TRUE(st.checkInvariants());
    for (int step = 0; step < 800; ++step) {
      const int64_t n = Cps(model);
      int64_t from = static_cast<int64_t>(rng() % static_cast<uint32_t>(n + 1));
      int64_t to = std::min<int64_t>(n, from + static_cast<int64_t>(rng() % 8));
      const size_t a = ByteOf(model, from);
      const size_t b = ByteOf(model, to);
      const std::string removed = model.substr(a, b - a);
      Storage::Removed out;
      if (rng() % 4 == 0 && !kept.empty()) {
        // Put back text removed earlier, as undo does.
        const Pieces back = kept[rng() % kept.size()];
        std::string text;
        for (const auto& p : back) text += p.view();
        out = st.replace(from, to, back);
        model.replace(a, b - a, text);
      } else {
        const std::string text = Piece(rng);
        out = st.replace(from, to, text);
        model.replace(a, b - a, text);
      }
      ASSERT_EQ(out.from, Bytes(static_cast<int64_t>(a))) << step;
      ASSERT_EQ(out.to, Bytes(static_cast<int64_t>(b))) << step;
      kept.push_back(std::move(out.pieces));
      std::string got_removed;
      for (const auto& p : kept.back()) got_removed += p.view();
      ASSERT_EQ(got_removed, removed) << step;
      ASSERT_TRUE(st.checkInvariants()) << step;
      ASSERT_EQ(All(st), model) << step;
      ASSERT_EQ(st.length(), Cps(model));
      ASSERT_EQ(st.bytes(), static_cast<int64_t>(model.size()));
      ASSERT_EQ(st.lines(), static_cast<int64_t>(std::count(model.begin(), model.end(), '\n')) + 1);
      const int64_t p = static_cast<int64_t>(rng() % static_cast<uint32_t>(Cps(model) + 1));
      ASSERT_EQ(st.byteOf(p), static_cast<int64_t>(ByteOf(model, p)));
      ASSERT_EQ(st.posOfByte(st.byteOf(p)), p);
      const std::string needle = Piece(rng);
      const size_t hit = model.find(needle);
      const auto found = FindFirst(st, needle, 0, st.bytes());
      if (needle.empty() || hit == std::string::npos) {
        ASSERT_FALSE(found.has_value()) << needle;
      } else {
        ASSERT_EQ(found, static_cast<int64_t>(hit)) << needle;
      }
      ASSERT_TRUE(st.equals(0, st.bytes(), Snapshot(st.pieces()), 0));
    }
  }
}

// Queries of every kind in a random order, between edits (typing, which
// grows a leaf in place, and replacements), answer as the same queries do on
// a storage that has never been asked anything, whose descents start from
// the root: a remembered leaf is used only where its own ends show it is the
// answer.
TEST(StorageTreeTest, QueriesInAnyOrderAnswerAsFreshDescents) {
  std::mt19937 rng(7);
  std::string model;
  for (int i = 0; i < 60; ++i) model += Piece(rng);
  Storage st{std::string(model), 5};
  int64_t cursor = Cps(model) / 2;
  for (int step = 0; step < 400; ++step) {
    const int64_t n = Cps(model);
    if (step % 3 == 0) {
      const std::string typed = step % 12 == 0 ? "\n" : "x";
      st.replace(cursor, cursor, typed);
      model.insert(ByteOf(model, cursor), typed);
      ++cursor;
    } else if (step % 10 == 1) {
      const int64_t from = static_cast<int64_t>(rng() % static_cast<uint32_t>(n + 1));
      const int64_t to = std::min<int64_t>(n, from + static_cast<int64_t>(rng() % 6));
      const std::string text = Piece(rng);
      st.replace(from, to, text);
      model.replace(ByteOf(model, from), ByteOf(model, to) - ByteOf(model, from), text);
      cursor = std::min(cursor, Cps(model));
    }
    const Storage fresh{std::string(model), 5};
    // Mostly near the typing, where the remembered leaf is.
    const bool near = rng() % 4 != 0;
    const Pos pos = near ? std::max<int64_t>(0, cursor - static_cast<int64_t>(rng() % 4))
                         : static_cast<int64_t>(rng() % static_cast<uint32_t>(Cps(model) + 1));
    const Line line = near
                          ? fresh.lineOf(pos)
                          : static_cast<int64_t>(rng() % static_cast<uint32_t>(st.lines().value()));
    const Column column = static_cast<int64_t>(rng() % 12);
    SCOPED_TRACE("step " + std::to_string(step));
    switch (rng() % 6) {
      case 0:
        ASSERT_EQ(st.byteOf(pos), fresh.byteOf(pos));
        break;
      case 1:
        ASSERT_EQ(st.posOfByte(fresh.byteOf(pos)), pos);
        break;
      case 2:
        ASSERT_EQ(st.lineStart(line), fresh.lineStart(line));
        break;
      case 3:
        ASSERT_EQ(st.lineOf(pos), fresh.lineOf(pos));
        break;
      case 4:
        ASSERT_EQ(st.columnOf(pos), fresh.columnOf(pos));
        break;
      default: {
        const Storage::ColumnHit got = st.clusterAtColumn(line, column);
        const Storage::ColumnHit want = fresh.clusterAtColumn(line, column);
        ASSERT_EQ(got.start, want.start);
        ASSERT_EQ(got.column, want.column);
      }
    }
  }
}

TEST(StorageTreeTest, ComparingWithASnapshot) {
  Storage st{std::string("hello wide world"), 4};
  const Snapshot saved(st.pieces());
  st.replace(6, 10, "narrow");
  const Snapshot other(st.pieces());
  EXPECT_FALSE(st.equals(0, st.bytes(), saved, 0) && st.bytes() == saved.bytes());
  EXPECT_TRUE(st.equals(0, 6, saved, 0)) << "the unchanged start";
  EXPECT_TRUE(st.equals(12, st.bytes(), saved, 10)) << "the unchanged end, shifted";
  EXPECT_TRUE(st.equals(0, st.bytes(), other, 0));
}

// A loaded text's node arrays hold its leaves and a fixed few to spare:
// grown one leaf at a time they would double, holding up to twice as many,
// and leave the outgrown arrays on the heap while the next were filled.
// With leaves of 4 ASCII bytes, the tree's bytes then follow the leaves'
// count exactly.
TEST(Storage, LoadingMakesRoomForEveryLeafAtOnce) {
  auto tree_bytes = [](size_t leaves) {
    std::string text(leaves * 4, 'a');
    const size_t block = text.capacity();
    const Storage storage(std::move(text), 4);
    return storage.memoryBytes() - block;
  };
  const size_t one = tree_bytes(1001) - tree_bytes(1000);
  EXPECT_GT(one, 0u);
  for (const size_t leaves : {size_t{1025}, size_t{1500}, size_t{3000}}) {
    EXPECT_EQ(tree_bytes(leaves) - tree_bytes(1000), (leaves - 1000) * one) << leaves << " leaves";
  }
}

}  // namespace
}  // namespace tarvo::text::detail

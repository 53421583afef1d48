// ByteRun1 as the intro decodes it and as paint programs pack it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "tests/iff/iff_test_util.h"

namespace {

using iff::Bytes;

Bytes repeat(std::size_t n, std::uint8_t v) {
    return Bytes(n, v);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Neighbouring bytes differ by 7 modulo 256, so no two are alike and the packer finds no run in
// them. Byte 128 is 897 mod 256, which is 129.
Bytes counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

struct UnpackCase {
    const char* name;
    Bytes in;
    std::size_t limit;
    bool complete;
    std::size_t consumed;
    Bytes out;  // checked only when complete
};

class UnpackTable : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackTable, DecodesAsTheIntroDoes) {
    const UnpackCase& c = GetParam();
    const iff::Unpacked u = iff::unpack(c.in, c.limit);
    EXPECT_EQ(u.complete, c.complete);
    // Checked for incomplete input too: when a unit lacks its data, the count still covers the
    // bytes that were there, 3 for 05h 1 2.
    EXPECT_EQ(u.consumed, c.consumed);
    if (c.complete) {
        EXPECT_EQ(u.out, c.out);
    }
}

// A control byte c up to 127 copies c + 1 literals; from 129 on it writes 257 - c copies. The
// limit is tested after a whole unit, so output may pass it: with limit 3, 01h 1 2 gives two bytes
// and FDh 3 adds four, six in all. For the same reason limit 0 still decodes one unit.
INSTANTIATE_TEST_SUITE_P(
    Units, UnpackTable,
    ::testing::Values(
        UnpackCase{"literal", {0x02, 'a', 'b', 'c'}, 3, true, 4, {'a', 'b', 'c'}},
        UnpackCase{"control127copies128literals", cat({{0x7F}, counting(128)}), 128, true, 129,
                   counting(128)},
        UnpackCase{"control129writes128copies", {0x81, 7}, 128, true, 2, repeat(128, 7)},
        UnpackCase{"control255writes2copies", {0xFF, 9}, 2, true, 2, {9, 9}},
        UnpackCase{"control128readsNoDataByte", {0x80, 0x00, 5}, 1, true, 3, {5}},
        UnpackCase{"lastUnitCrossingTheLimitIsWrittenWhole",
                   {0x01, 1, 2, 0xFD, 3},
                   3,
                   true,
                   5,
                   {1, 2, 3, 3, 3, 3}},
        UnpackCase{"stopsAtTheLimitLeavingTheRestUnread", {0xFF, 1, 0xFF, 2}, 2, true, 2, {1, 1}},
        UnpackCase{"zeroLimitStillDecodesOneUnit", {0xFF, 3, 0xFF, 4}, 0, true, 2, {3, 3}},
        UnpackCase{"emptyInputRunsOut", {}, 1, false, 0, {}},
        UnpackCase{"literalRunsOffTheEnd", {0x05, 1, 2}, 6, false, 3, {}},
        UnpackCase{"replicateWithoutItsByteRunsOut", {0x00, 1, 0xFE}, 4, false, 3, {}},
        UnpackCase{"noOpsAloneNeverReachTheLimit", {0x00, 1, 0x80, 0x80}, 2, false, 4, {}}),
    iff_test::CaseName());

struct PackCase {
    const char* name;
    Bytes row;
    Bytes packed;
};

class PackTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTable, PacksAsPaintProgramsDo) {
    Bytes out;
    iff::pack_row(GetParam().row, out);
    EXPECT_EQ(out, GetParam().packed);
}

// A run of n is stored as 257 - n, so three make FEh and 128 make 81h. What is left after 128 is
// judged afresh: 131 leaves three, a second run, but 129 leaves one, a literal. A pair stays in
// the literal around it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PackTable,
    ::testing::Values(PackCase{"empty", {}, {}}, PackCase{"single", {5}, {0x00, 5}},
                      PackCase{"pairStaysLiteral", {5, 5}, {0x01, 5, 5}},
                      PackCase{"threeMakeARun", {5, 5, 5}, {0xFE, 5}},
                      PackCase{"runBetweenLiterals", {1, 2, 2, 2, 3}, {0x00, 1, 0xFE, 2, 0x00, 3}},
                      PackCase{"pairsJoinTheLiteral", {1, 1, 2, 3, 3}, {0x04, 1, 1, 2, 3, 3}},
                      PackCase{"run128", repeat(128, 7), {0x81, 7}},
                      PackCase{"run129LeavesALiteral", repeat(129, 7), {0x81, 7, 0x00, 7}},
                      PackCase{"run131SplitsIntoTwoRuns", repeat(131, 7), {0x81, 7, 0xFE, 7}},
                      PackCase{"literal129Splits", counting(129),
                               cat({{0x7F}, counting(128), {0x00, counting(129)[128]}})}),
    iff_test::CaseName());

TEST(PackRows, NoUnitCrossesARow) {
    // Eight equal bytes would fit one unit, F9h 4; the expected two units show that packing
    // restarts at each row.
    const Bytes pixels = repeat(8, 4);  // two rows of four equal bytes
    EXPECT_EQ(iff::pack_rows(pixels, 4, 2), (Bytes{0xFD, 4, 0xFD, 4}));
}

// Rows of random runs and noise, every width from 1 to 400: packing and
// unpacking gives back the row, and the packed form is no longer than the
// literal worst case.
TEST(PackRows, RoundTripsRandomRows) {
    // The fixed seed gives the same rows on every run, so a failing width can be repeated.
    std::mt19937 rng(1994);
    for (int width = 1; width <= 400; ++width) {
        Bytes row;
        while (row.size() < static_cast<std::size_t>(width)) {
            // About one draw in six is a run of 0 to 199 bytes, the others 1 to 3, clipped to what
            // the row still lacks. A draw of 0 adds nothing and the loop draws again.
            const std::size_t n = std::min<std::size_t>(
                rng() % 6 == 0 ? rng() % 200 : rng() % 3 + 1, width - row.size());
            const std::uint8_t v = static_cast<std::uint8_t>(rng() % 4);
            row.insert(row.end(), n, v);
        }
        Bytes packed;
        iff::pack_row(row, packed);
        // One control byte per 128 literals, rounded up: a row of 129 may take 131 bytes.
        EXPECT_LE(packed.size(), row.size() + (row.size() + 127) / 128) << "width " << width;
        const iff::Unpacked u = iff::unpack(packed, row.size());
        ASSERT_TRUE(u.complete) << "width " << width;
        EXPECT_EQ(u.consumed, packed.size()) << "width " << width;
        EXPECT_EQ(u.out, row) << "width " << width;
    }
}

}  // namespace

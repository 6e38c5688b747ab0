// The output table keeps its memory when it is emptied: rows stored after ClearGrid or after a
// flush at the row limit go into the chunks the table already has, until it is asked to
// release them. Part of
// the allocation-counting test program (see processes_alloc_test.cpp).
#include "run/outputtable.h"

#include "support/alloccount.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

void StoreRows(TOutputTable& table, const TModelState& s, int rows) {
    for (int r = 0; r < rows; ++r) table.StoreResults(r, s.Drive, s.Stat, s.Proc);
}

TEST(OutputTableAllocation, RowsAfterEmptyingReuseTheChunks) {
    auto s = std::make_unique<TModelState>();
    TOutputTable table(s->ModelDef, s->Drive, s->Stat, s->Proc);
    constexpr int Rows = 5000; // several chunks
    StoreRows(table, *s, Rows);

    struct TEmptying {
        const char* Name;
        void (*Empty)(TOutputTable&);
    };
    test::TTempDir dir;
    table.OutFilename = dir.File("out.out");
    const TEmptying ways[] = {
        {"ClearGrid", [](TOutputTable& t) { t.ClearGrid(); }},
        {"WritePurgeOutputFromMem", [](TOutputTable& t) { t.WritePurgeOutputFromMem(); }},
    };
    for (const TEmptying& way : ways) {
        way.Empty(table);
        EXPECT_EQ(table.DataRowCount(), 0) << way.Name;
        const std::int64_t before = test::AllocationCount();
        StoreRows(table, *s, Rows);
        EXPECT_EQ(test::AllocationCount() - before, 0) << way.Name;
        EXPECT_EQ(table.DataRowCount(), Rows) << way.Name;
    }
}

// Memory released on request is taken anew by the rows that follow; the rows still held stay.
TEST(OutputTableAllocation, ReleasedMemoryIsTakenAnew) {
    auto s = std::make_unique<TModelState>();
    TOutputTable table(s->ModelDef, s->Drive, s->Stat, s->Proc);
    StoreRows(table, *s, 5000);
    table.ClearGrid();
    StoreRows(table, *s, 10);
    table.ReleaseUnusedMemory();
    EXPECT_EQ(table.DataRowCount(), 10);
    EXPECT_EQ(table.Value(0, TOutputTable::FirstRow + 9), 9.0);
    const std::int64_t before = test::AllocationCount();
    StoreRows(table, *s, 5000);
    EXPECT_GT(test::AllocationCount() - before, 0);
    EXPECT_EQ(table.DataRowCount(), 5010);
}

} // namespace
} // namespace orvane

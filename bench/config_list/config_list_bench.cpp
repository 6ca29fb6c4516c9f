// The configuration program's report list filling 5,000 rows of four columns and sorting
// them by one column, beside a plain Qt table widget doing the same with the same rows.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "controls/ExtListCtrl.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"

namespace {

// Times two lists on the same rows: each iteration builds a fresh widget, shows it, fills it,
// sorts by the second column and lets it paint. The row data and the UI are made on first use and
// shared by both benchmarks, so their cost stays outside the timed loops. Window creation and
// destruction fall inside them.
constexpr int kRows = 5000;
constexpr int kCols = 4;
constexpr int kList = 1000;

// Rows as a line-up holds them: a name, a number, a kind and a flag, in a scrambled order.
const std::vector<std::vector<std::string>>& Rows() {
    static const std::vector<std::vector<std::string>> rows = [] {
        std::vector<std::vector<std::string>> r;
        for (int i = 0; i < kRows; ++i) {
            // 7919 shares no factor with 5000, so each k from 0 to 4999 comes up exactly once: i =
            // 1 gives 2919, i = 2 gives 838. Changing kRows to a multiple of 7919 would break
            // this.
            const int k = (i * 7919) % kRows;
            // Numbers run from 1000 to 1996, k = 100 giving 1109. All have four digits, so sorting
            // them as text or as numbers gives the same order; with only 997 values for 5,000
            // rows, the sort also meets many ties.
            r.push_back({"Channel " + std::to_string(k), std::to_string(1000 + (k * 31) % 997), k % 3 ? "Cable" : "Air",
                         k % 2 ? "1" : "0"});
        }
        return r;
    }();
    return rows;
}

void EnsureUi() {
    // The static initialiser runs once however many benchmarks ask. The arguments are static too,
    // because Qt's application object refers to argc and argv for its whole life.
    static bool done = [] {
        static int argc = 1;
        static char arg0[] = "bench_config_list";
        static char* argv[] = {arg0, nullptr};
        return plat::initUi(argc, argv);
    }();
    (void)done;
}

plat::DialogTemplate PageTemplate() {
    plat::DialogTemplate t;
    t.cx = 320;
    t.cy = 220;
    t.controls = {plat::ctl("SysListView32", kList, {}, 5, 5, 310, 210,
                            plat::LVS_REPORT | plat::LVS_SINGLESEL | plat::LVS_OWNERDRAWFIXED | plat::WS_BORDER)};
    return t;
}

void BM_ExtListFillSort(benchmark::State& state) {
    EnsureUi();
    const auto& rows = Rows();
    for (auto _ : state) {
        plat::Dialog dlg(PageTemplate());
        dlg.createModeless(plat::kNoWindow);
        dlg.show(plat::SW_SHOW);
        auto* list = new CExtListCtrl;
        list->Attach(kList, &dlg);
        list->DeleteAllColumns(true);
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Name", 0, 100, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "Number", 1, 60, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colDropList, sortNone, "Kind", 0, 60, true));
        list->m_aColumns.push_back(std::make_unique<CColumnData>(colCheck, sortNone, "On", 2, 30, true));
        list->CreateEditors();
        for (int i = 0; i < kRows; ++i) {
            // The first column's text goes in with the row, so the inner loop starts at 1. Later
            // calls use the returned index.
            const int at = list->insertItem(i, rows[static_cast<size_t>(i)][0]);
            for (int c = 1; c < kCols; ++c) list->setItemText(at, c, rows[static_cast<size_t>(i)][static_cast<size_t>(c)]);
            list->setItemData(at, i);
        }
        // Sorts through the header click handler, on the column the Qt table sorts below.
        list->OnColumnClick(1);
        QApplication::processEvents();  // the list paints its visible rows
        benchmark::DoNotOptimize(list->getItemText(0, 1));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_QTableWidgetFillSort(benchmark::State& state) {
    EnsureUi();
    const auto& rows = Rows();
    for (auto _ : state) {
        QTableWidget table(kRows, kCols);
        table.resize(620, 420);
        table.show();
        for (int i = 0; i < kRows; ++i)
            for (int c = 0; c < kCols; ++c)
                table.setItem(i, c, new QTableWidgetItem(QString::fromStdString(rows[static_cast<size_t>(i)][static_cast<size_t>(c)])));
        // Sorting is off by default in a Qt table, so the fill above does not reorder rows and
        // this is the one sort.
        table.sortItems(1, Qt::AscendingOrder);
        QApplication::processEvents();
        benchmark::DoNotOptimize(table.item(0, 1));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ExtListFillSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTableWidgetFillSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

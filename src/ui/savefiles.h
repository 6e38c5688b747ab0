// Saving what a window shows, as every window does it: a chart as PNG or PDF, a table as CSV,
// each after its file dialog and written whole or not at all. A chart or a table gets the
// action from its context menu and Ctrl+S.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QCustomPlot;
class QTableWidget;
class QWidget;

namespace orvane {

struct TAppContext;

// Writes the chart at its size on the screen as PNG, or as PDF when `pdf` is set, whole or not
// at all; raises EInOutError. `vector(true)` is called before a PDF is drawn and
// `vector(false)` after, for a chart whose markers are images on the screen.
void WriteChart(QCustomPlot* chart, const QString& fileName, bool pdf, const QString& title,
                const std::function<void(bool vector)>& vector = {});
// The "Save chart as" dialog, then the chart written as PNG or PDF by the file's extension.
void SaveChartAs(TAppContext& app, QWidget* parent, QCustomPlot* chart, const QString& title,
                 const std::function<void(bool vector)>& vector = {});
// The chart's context menu and Ctrl+S save it.
void AddSaveChart(TAppContext& app, QCustomPlot* chart, const QString& title);

// The table as CSV: its headings, then every row in the order shown, CR LF at each line's end,
// fields quoted where they hold a comma or a quote; Greek and other signs of the headings
// spelled in ASCII (mu*, sigma, R2), so that every spreadsheet reads them.
std::string TableCsv(const QTableWidget* table);
// The "Save table as" dialog, then TableCsv written.
void SaveTableAs(TAppContext& app, QWidget* parent, const QTableWidget* table,
                 const QString& title);
// The table's context menu and Ctrl+S save it.
void AddSaveTable(TAppContext& app, QTableWidget* table, const QString& title);

} // namespace orvane

/*
 * Saves charts and tables from a context menu item or the save shortcut. AddSaveChart and
 * AddSaveTable attach the action; triggering it runs SaveChartAs or SaveTableAs, which ask for a
 * name and do their work under Guarded, so errors end in a message box. The content is built
 * completely in memory, by WriteChart or TableCsv, before WriteWholeFile gets it.
 */
#include "ui/savefiles.h"

#include "files/atomicfile.h"
#include "model/stypes.h"
#include "model/text.h"
#include "ui/appcontext.h"
#include "ui/uiutil.h"

#include <qcustomplot.h>

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QHeaderView>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTableWidget>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace orvane {

namespace {

TFileDialogSpec SaveDialog(const TAppContext& app, const QString& title, const QString& ext,
                           const QString& filter) {
    TFileDialogSpec spec;
    spec.Kind = TFileDialogSpec::TKind::Save;
    spec.Title = title;
    spec.DefaultExt = ext;
    spec.Filter = filter;
    spec.OverwritePrompt = true;
    spec.NoReadOnly = true;
    if (app.Links.Main) spec.InitialDir = app.Links.Main->CurrentFolder();
    return spec;
}

// A heading as plain ASCII: the signs a table uses spelled out.
QString AsciiHeading(QString text) {
    // Only these five signs are replaced, so "R²" becomes "R2"; other characters pass unchanged.
    text.replace(QChar(0x03bc), QStringLiteral("mu"));
    text.replace(QChar(0x03c3), QStringLiteral("sigma"));
    text.replace(QChar(0x00b2), QStringLiteral("2"));
    text.replace(QChar(0x00b1), QStringLiteral("+-"));
    text.replace(QChar(0x2014), QStringLiteral("-"));
    return text;
}

} // namespace

// The chart is drawn into a memory buffer and the file is written only after that has succeeded,
// so a failed drawing leaves an existing file as it was.
void WriteChart(QCustomPlot* chart, const QString& fileName, bool pdf, const QString& title,
                const std::function<void(bool)>& vector) {
    const int w = chart->width();
    const int h = chart->height();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool written = false;
    if (pdf) {
        // An empty std::function throws when called, hence the test here and after the drawing.
        if (vector) vector(true);
        {
            // The inner block ends the painter first and then the writer, before the buffer's
            // bytes are used.
            QPdfWriter writer(&buffer);
            writer.setCreator(QStringLiteral("Orvane"));
            writer.setTitle(title);
            writer.setResolution(72); // one chart pixel is one point
            // A chart of 800 by 600 pixels gets a page of 800 by 600 points without margins.
            // ExactMatch prevents a near standard paper size from being taken instead, and
            // Portrait leaves width and height unswapped.
            writer.setPageLayout(QPageLayout(
                QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
            QCPPainter painter;
            if (painter.begin(&writer)) {
                painter.setMode(QCPPainter::pmVectorized);
                chart->toPainter(&painter, w, h);
                written = painter.end();
            }
        }
        // Runs even when the painter could not begin, so the chart gets its screen markers back
        // before the error is raised.
        if (vector) vector(false);
    } else {
        written = chart->toPixmap(w, h).save(&buffer, "PNG");
    }
    if (!written)
        throw EInOutError(FileErrorMessage("Cannot write file", ToStdString(fileName), EIO));
    // The length is passed explicitly because the image data can contain zero bytes.
    WriteWholeFile(std::filesystem::path(ToStdString(fileName)),
                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void SaveChartAs(TAppContext& app, QWidget* parent, QCustomPlot* chart, const QString& title,
                 const std::function<void(bool)>& vector) {
    Guarded(app.Dialogs, parent, [&] {
        QString chosen;
        if (!app.Dialogs.ChooseFile(
                parent,
                SaveDialog(app, QStringLiteral("Save chart as"), QStringLiteral("png"),
                           QStringLiteral("PNG Images (*.png)|*.png|PDF Documents (*.pdf)|*.pdf")),
                chosen) ||
            chosen.isEmpty())
            return;
        // Only the part after the last dot counts, in either case: "run.v2.PNG" gives "png". The
        // extension decides the format, whichever filter was picked in the dialog.
        const QString extension = QFileInfo(chosen).suffix().toLower();
        if (extension != QStringLiteral("png") && extension != QStringLiteral("pdf")) {
            app.Dialogs.Warn(parent, QStringLiteral("A chart is saved as PNG or PDF: name the "
                                                    "file with the extension .png or .pdf."));
            return;
        }
        WriteChart(chart, chosen, extension == QStringLiteral("pdf"), title, vector);
    });
}

namespace {

// The widget's context menu item, and Ctrl+S while it has the focus.
void AddSaveAction(QWidget* widget, const char* name, const QString& caption,
                   std::function<void()> save) {
    auto* action = new QAction(caption, widget);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(QKeySequence::Save);
    // The shortcut works only while this very widget has the focus, so several charts and tables
    // in one window can share the same keys without ambiguity.
    action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(action, &QAction::triggered, widget, std::move(save));
    widget->addAction(action);
    widget->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace

void AddSaveChart(TAppContext& app, QCustomPlot* chart, const QString& title) {
    // The window is looked up when the action runs, so a chart placed in another window later
    // still gets the right dialog parent. `app` is held by reference and must outlive the chart.
    AddSaveAction(chart, "MISaveChart", QStringLiteral("Save chart as..."),
                  [&app, chart, title] { SaveChartAs(app, chart->window(), chart, title); });
    // A plain widget takes no focus by default, and without focus the shortcut would not fire.
    chart->setFocusPolicy(Qt::StrongFocus);
}

std::string TableCsv(const QTableWidget* table) {
    std::string text;
    const int columns = table->columnCount();
    for (int c = 0; c < columns; ++c) {
        // A heading or cell that was never set has a null item; it becomes an empty field, so each
        // row keeps the same number of columns.
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        if (c > 0) text += ',';
        text += CsvField(ToStdString(AsciiHeading(item ? item->text() : QString())));
    }
    text += "\r\n";
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            if (c > 0) text += ',';
            // Cells keep their own characters; the ASCII spelling applies to headings only.
            text += CsvField(ToStdString(item ? item->text() : QString()));
        }
        text += "\r\n";
    }
    return text;
}

void SaveTableAs(TAppContext& app, QWidget* parent, const QTableWidget* table,
                 const QString& title) {
    Guarded(app.Dialogs, parent, [&] {
        QString chosen;
        if (!app.Dialogs.ChooseFile(parent,
                                    SaveDialog(app, title, QStringLiteral("csv"),
                                               QStringLiteral("CSV Files (*.csv)|*.csv|All "
                                                              "Files (*.*)|*.*")),
                                    chosen) ||
            chosen.isEmpty())
            return;
        WriteWholeFile(std::filesystem::path(ToStdString(chosen)), TableCsv(table));
    });
}

void AddSaveTable(TAppContext& app, QTableWidget* table, const QString& title) {
    // No focus policy is set here because a table view accepts the focus by itself.
    AddSaveAction(table, "MISaveTable", QStringLiteral("Save table as CSV..."),
                  [&app, table, title] { SaveTableAs(app, table->window(), table, title); });
}

} // namespace orvane

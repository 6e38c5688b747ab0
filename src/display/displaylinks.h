// What the display window's dialogs reach of it: each a narrow interface, never its fields.
#pragma once

#include "display/chart.h"
#include "model/stypes.h"

#include <QString>
#include <QStringList>

class QListWidget;

namespace orvane {

// The series dialog: the chart's x series or its y series chosen from the model's names.
class TSeriesChoice {
public:
    virtual ~TSeriesChoice() = default;
    // The axis whose series the dialog chooses.
    virtual TAxis EditedAxis() const = 0;
    // Every series the chart can show, sorted, with the notes of those the model did not
    // compute.
    virtual void FillSeriesList(QListWidget* list) const = 0;
    virtual QString XSeries() const = 0;
    virtual void SetXSeries(const QString& name) = 0;
    // The names selected in the display window's series list, and a new selection.
    virtual QStringList SelectedSeries() const = 0;
    virtual void SelectSeries(const QStringList& names) = 0;
    // These series are drawn no more.
    virtual void RemoveSeries(const QStringList& names) = 0;
};

// The scale dialog: the range of one axis of the chart.
class TAxisScale {
public:
    virtual ~TAxisScale() = default;
    // The axis whose range the dialog sets.
    virtual TAxis EditedAxis() const = 0;
    virtual const TAxisBounds& Bounds(TAxis axis) const = 0;
    // Sets the range and draws the chart with it.
    virtual void SetBounds(TAxis axis, const TAxisBounds& bounds) = 0;
    // The range the axis shows now.
    virtual QCPRange ShownRange(TAxis axis) const = 0;
};

// The parameter chooser: which parameter each of the quick-edit boxes shows.
class TParameterBoxes {
public:
    virtual ~TParameterBoxes() = default;
    static constexpr int Count = 4;
    // The symbol box 1..Count shows; empty when it shows none.
    virtual QString BoxSymbol(int box) const = 0;
    // Box 1..Count shows the parameter of this symbol.
    virtual void AssignParBox(int box, const QString& symbol) = 0;
};

} // namespace orvane

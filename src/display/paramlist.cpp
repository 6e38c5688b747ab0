/*
 * Lets the user pick one of the model's parameters and puts it into one of the numbered parameter
 * boxes. The same parameters stand in two lists, one by symbol and one by name, of which one is
 * visible at a time. The two row handlers keep the current row equal in both, so the choice
 * survives a switch between them, and the select step can read the symbol list whichever is shown.
 * WhichEdParSelected has to be set before the dialog is executed, because it decides which box
 * gets the symbol.
 */
#include "display/paramlist.h"

#include "display/columnlist.h"
#include "ui/uiutil.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvane {

// The lists are filled here and not again when the dialog is shown, so they hold the parameters
// that the session's state has at construction.
TFmParamList::TFmParamList(TAppContext& app, QWidget* parent, TParameterBoxes& boxes)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FApp(app),
      FBoxes(boxes) {
    setObjectName(QStringLiteral("FmParamList"));
    setWindowTitle(QStringLiteral("Choose a parameter to display"));

    const TModelState& s = app.Session.State();
    lbParamSymbols = new TColumnList(this, 3);
    lbParamSymbols->setObjectName(QStringLiteral("lbParamSymbols"));
    lbParamSymbols->setAccessibleName(QStringLiteral("Parameter symbols"));
    lbParamNames = new TColumnList(this, 3);
    lbParamNames->setObjectName(QStringLiteral("lbParamNames"));
    lbParamNames->setAccessibleName(QStringLiteral("Parameter names"));
    // Parameters count from 1 and list rows from 0. Both items of a parameter are added in the
    // same pass, so parameter 1 goes in as the first row of both lists; the row handlers rely on
    // this equal order.
    for (int i = 1; i <= s.ModelDef.NumParam; ++i) {
        auto* symbol = new QListWidgetItem(ToQString(s.Par[i].Symbol), lbParamSymbols);
        symbol->setToolTip(ToQString(s.Par[i].Name));
        auto* name = new QListWidgetItem(ToQString(s.Par[i].Name), lbParamNames);
        name->setToolTip(ToQString(s.Par[i].Symbol));
    }
    for (TColumnList* list : {lbParamSymbols, lbParamNames}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Done before the signals are connected, so no handler runs yet. With no parameters there
        // is no row 0, and the list stays without a current item.
        list->setCurrentRow(0);
    }
    lbParamNames->hide();

    rbParameterSymbol = new QRadioButton(QStringLiteral("Show parameter s&ymbols"), this);
    rbParameterSymbol->setObjectName(QStringLiteral("rbParameterSymbol"));
    rbParameterSymbol->setChecked(true);
    rbParameterName = new QRadioButton(QStringLiteral("Show parameter &names"), this);
    rbParameterName->setObjectName(QStringLiteral("rbParameterName"));
    btnSelect = new QPushButton(QStringLiteral("&Select"), this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(rbParameterSymbol),
          static_cast<QAbstractButton*>(rbParameterName), static_cast<QAbstractButton*>(btnSelect),
          static_cast<QAbstractButton*>(btnCancel)})
        NameByCaption(b);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(rbParameterSymbol);
    bottom->addWidget(rbParameterName);
    bottom->addStretch(1);
    bottom->addWidget(btnSelect);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbParamSymbols, 1);
    layout->addWidget(lbParamNames, 1);
    layout->addLayout(bottom);
    setFixedSize(760, 460);

    // clicked comes from the user's action and not from setChecked, so the check set above does
    // not switch lists.
    connect(rbParameterSymbol, &QRadioButton::clicked, this, [this] { rbParameterSymbolClick(); });
    connect(rbParameterName, &QRadioButton::clicked, this, [this] { rbParameterNameClick(); });
    connect(lbParamSymbols, &QListWidget::currentRowChanged, this,
            [this] { lbParamSymbolsClick(); });
    connect(lbParamNames, &QListWidget::currentRowChanged, this, [this] { lbParamNamesClick(); });
    connect(lbParamSymbols, &QListWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });
    connect(lbParamNames, &QListWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFmParamList::rbParameterSymbolClick() {
    lbParamNames->hide();
    lbParamSymbols->show();
    lbParamSymbols->setFocus();
}

void TFmParamList::rbParameterNameClick() {
    lbParamSymbols->hide();
    lbParamNames->show();
    lbParamNames->setFocus();
}

// Setting the other list's row fires its own handler, and the comparison ends that exchange.
// Moving from row 0 to row 4 here sets the names to 4; lbParamNamesClick then finds 4 and 4 and
// does nothing.
void TFmParamList::lbParamSymbolsClick() {
    if (lbParamNames->currentRow() != lbParamSymbols->currentRow())
        lbParamNames->setCurrentRow(lbParamSymbols->currentRow());
}

void TFmParamList::lbParamNamesClick() {
    if (lbParamSymbols->currentRow() != lbParamNames->currentRow())
        lbParamSymbols->setCurrentRow(lbParamNames->currentRow());
}

void TFmParamList::btnSelectClick() {
    Guarded(FApp.Dialogs, this, [&] {
        // The symbol is what identifies a parameter to the boxes, so this list is read even while
        // the names are shown. The item is null when the list is empty, and the dialog then stays
        // open.
        const QListWidgetItem* item = lbParamSymbols->currentItem();
        if (!item) return;
        const QString symbol = item->text();
        GetArrayIndex(FApp.Session.State(), TVarType::vtParameter, ToStdString(symbol));
        // The box being filled is compared too, so choosing the symbol it already shows also gives
        // the warning. The dialog stays open for another choice.
        for (int box = 1; box <= TParameterBoxes::Count; ++box) {
            if (FBoxes.BoxSymbol(box) == symbol) {
                FApp.Dialogs.Warn(this, QStringLiteral("That parameter is already displayed"));
                return;
            }
        }
        // The number starts at 0, which names no box, so a dialog executed without it being set
        // ends in the message and a rejection.
        if (WhichEdParSelected >= 1 && WhichEdParSelected <= TParameterBoxes::Count) {
            FBoxes.AssignParBox(WhichEdParSelected, symbol);
            accept();
        } else {
            FApp.Dialogs.Inform(
                this, QStringLiteral("There`s a problem with the selection of a parameter"));
            reject();
        }
    });
}

} // namespace orvane

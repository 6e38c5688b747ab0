/*
 * Turns what the user types about observation files into file names and reading options, and loads
 * them into the session. Free functions do the parsing; TObservationBoxes makes the input widgets
 * and feeds their text to those functions, while its owner places them in a layout.
 * TDlgObservations is one such owner: showing it fills empty boxes from the loaded observations,
 * and OK parses, loads and shows warnings under Guarded, closing only on success.
 */
#include "ui/observationsdialog.h"

#include "model/numtext.h"
#include "run/runrequest.h"
#include "ui/uiutil.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace orvane {

std::vector<std::string> ObservationFileNames(const QString& text, const QString& folder) {
    std::vector<std::string> names;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString name = part.trimmed();
        // SkipEmptyParts drops only parts with no characters, so a part of blanks has to be caught
        // after trimming: "a.csv; ; b.csv" gives two names.
        if (name.isEmpty()) continue;
        // With the folder "/data", "a.csv" becomes "/data/a.csv", while an absolute name stays as
        // typed. An empty folder leaves relative names relative.
        if (QFileInfo(name).isRelative() && !folder.isEmpty()) name = QDir(folder).filePath(name);
        names.push_back(ToStdString(name));
    }
    return names;
}

QString ObservationFilesText(const std::vector<std::string>& fileNames) {
    QStringList names;
    for (const std::string& name : fileNames) names << ToQString(name);
    return names.join(QStringLiteral("; "));
}

TObservationOptions ObservationOptionsFrom(const QString& origin, const QString& missing) {
    TObservationOptions options;
    if (!origin.trimmed().isEmpty()) {
        try {
            options.Origin = ReadOrigin("Origin", ToStdString(origin.trimmed()));
        } catch (const std::invalid_argument& e) {
            // The reader's exception is turned into EOptionError, so a bad origin and a bad code
            // reach the caller as the same type.
            throw EOptionError(e.what());
        }
    }
    // Commas and semicolons both separate codes: "-9999; -999" gives two, and an empty box gives
    // none.
    for (const QString& part :
         missing.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const std::string text = ToStdString(part.trimmed());
        if (text.empty()) continue;
        double code = 0.0;
        // The finite check also refuses an infinity or a NaN that the conversion might accept. One
        // bad entry rejects the whole box.
        if (!TryStrToFloat(text, code) || !std::isfinite(code))
            throw EOptionError("Missing values: " + ConversionMessage(text, "is not a number") +
                               " (give numbers with commas between them, such as -9999, -999)");
        options.MissingCodes.push_back(code);
    }
    return options;
}

QString ObservationWarnings(const TObservations& observations) {
    QStringList lines;
    for (const std::string& w : observations.Warnings) lines << ToQString(w);
    return lines.join(QStringLiteral("\n\n"));
}

// The click handler below keeps `this` and a reference to `app`, so the boxes must stay at one
// address, uncopied and unmoved, and both must live as long as `parent` can deliver clicks.
TObservationBoxes::TObservationBoxes(TAppContext& app, QWidget* parent, const QString& filesCaption,
                                     const QString& title) {
    LblFiles = new QLabel(filesCaption, parent);
    EdFiles = new QLineEdit(parent);
    EdFiles->setObjectName(QStringLiteral("EdObservations"));
    EdFiles->setToolTip(QStringLiteral("One observation file, or several with \"; \" between "
                                       "them: they are merged by variable"));
    SetBuddy(LblFiles, EdFiles);
    BtnBrowse = new QPushButton(QStringLiteral("&Browse..."), parent);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    // Keeps Browse from becoming the dialog's default button when it gets the focus, so that Enter
    // still goes to OK.
    BtnBrowse->setAutoDefault(false);
    NameByCaption(BtnBrowse);
    BtnBrowse->setToolTip(QStringLiteral("Choose an observation file"));
    LblOrigin = new QLabel(QStringLiteral("Ori&gin (day 1):"), parent);
    EdOrigin = new QLineEdit(parent);
    EdOrigin->setObjectName(QStringLiteral("EdOrigin"));
    EdOrigin->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    EdOrigin->setToolTip(QStringLiteral("The date of day 1, for files that give dates or years: "
                                        "with 2012-01-01, 2012-01-15 is day 15"));
    SetBuddy(LblOrigin, EdOrigin);
    LblMissing = new QLabel(QStringLiteral("Missing-value co&des:"), parent);
    EdMissing = new QLineEdit(parent);
    EdMissing->setObjectName(QStringLiteral("EdMissing"));
    EdMissing->setPlaceholderText(QStringLiteral("-9999"));
    EdMissing->setToolTip(QStringLiteral("Values that stand for a missing one (besides the "
                                         "files' own \"# missing:\" lines), commas between them"));
    SetBuddy(LblMissing, EdMissing);
    QObject::connect(BtnBrowse, &QPushButton::clicked, parent, [this, &app, parent, title] {
        Guarded(app.Dialogs, parent, [&] {
            QString chosen;
            if (!app.Dialogs.ChooseFile(parent, ObservationFileDialog(app, title), chosen) ||
                chosen.isEmpty())
                return;
            const QString names = EdFiles->text().trimmed();
            // A chosen file is added, not swapped in: "a.csv" followed by a choice of
            // "/data/b.csv" reads "a.csv; /data/b.csv", the form ObservationFileNames splits.
            EdFiles->setText(names.isEmpty() ? chosen : names + QStringLiteral("; ") + chosen);
        });
    });
}

std::vector<std::string> TObservationBoxes::FileNames(const TAppContext& app) const {
    return ObservationFileNames(EdFiles->text(),
                                app.Links.Main ? app.Links.Main->CurrentFolder() : QString());
}

TObservationOptions TObservationBoxes::Options() const {
    return ObservationOptionsFrom(EdOrigin->text(), EdMissing->text());
}

void TObservationBoxes::ShowLoaded(const TObservations* observations) {
    // A files box with text in it stops the filling altogether, so names the user has typed
    // survive the dialog being shown again.
    if (observations == nullptr || !EdFiles->text().isEmpty()) return;
    EdFiles->setText(ToQString(observations->FileName));
    QStringList codes;
    for (const double code : observations->MissingCodes) codes << NumberText(code);
    // Codes already typed are kept. The separator is one that ObservationOptionsFrom splits on, so
    // the text can be read back.
    if (EdMissing->text().isEmpty()) EdMissing->setText(codes.join(QStringLiteral(", ")));
}

void TObservationBoxes::SetEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{EdFiles, BtnBrowse, EdOrigin, EdMissing})
        w->setEnabled(enabled);
}

// Boxes is declared before FApp and is therefore built first, so it has to take the parameter
// `app`; FApp is not bound yet at that point. The QDialog base is already complete and can serve
// as parent.
TDlgObservations::TDlgObservations(TAppContext& app, QWidget* parent)
    : QDialog(parent),
      Boxes(app, this, QStringLiteral("Observation &files:"), QStringLiteral("Load Observations")),
      FApp(app) {
    setObjectName(QStringLiteral("DlgObservations"));
    setWindowTitle(QStringLiteral("Load Observations"));
    setWindowModality(Qt::WindowModal);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    for (QPushButton* b : {OKBtn, CancelBtn}) NameByCaption(b);
    auto* grid = new QGridLayout;
    grid->addWidget(Boxes.LblFiles, 0, 0);
    grid->addWidget(Boxes.EdFiles, 0, 1);
    grid->addWidget(Boxes.BtnBrowse, 0, 2);
    grid->addWidget(Boxes.LblOrigin, 1, 0);
    grid->addWidget(Boxes.EdOrigin, 1, 1);
    grid->addWidget(Boxes.LblMissing, 2, 0);
    grid->addWidget(Boxes.EdMissing, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The height comes from the layouts, so this follows their assembly.
    resize(620, sizeHint().height());
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // After a failure the dialog stays open with the entries intact, ready to be corrected.
        if (OKBtnClick()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgObservations::showEvent(QShowEvent* event) {
    Boxes.ShowLoaded(FApp.Session.Observations());
    QDialog::showEvent(event);
    Boxes.EdFiles->setFocus();
}

// An exception from any step is shown by Guarded and becomes false. Warnings do not count as
// failure: they are shown after the load, and the result is still true.
bool TDlgObservations::OKBtnClick() {
    return Guarded(FApp.Dialogs, this, [&] {
        const std::vector<std::string> files = Boxes.FileNames(FApp);
        if (files.empty()) throw EOptionError("Name the observation files (Browse...), or Cancel.");
        // The options are parsed before the call is entered, so a malformed origin or code stops
        // here with the session untouched.
        FApp.Session.LoadObservations(files, Boxes.Options());
        const QString warnings = ObservationWarnings(*FApp.Session.Observations());
        if (!warnings.isEmpty()) FApp.Dialogs.Warn(this, warnings);
    });
}

} // namespace orvane

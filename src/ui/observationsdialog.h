// Observations as the windows name them: the files (several, "; " between them), the date of
// day 1 for files with dates, and the values that stand for a missing one. The display
// window's Load observations dialog holds these boxes, and so do the analysis windows.
#pragma once

#include "files/observations.h"
#include "ui/appcontext.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

// "a.csv; b.csv" as file names, blanks around each dropped, a relative name counted from
// `folder` (the current folder).
std::vector<std::string> ObservationFileNames(const QString& text, const QString& folder);
// The names again as a box shows them.
QString ObservationFilesText(const std::vector<std::string>& fileNames);
// The Origin box ("2012-01-01", or empty: none) and the Missing values box ("-9999, -999")
// read as observation options. Raises EOptionError naming the box.
TObservationOptions ObservationOptionsFrom(const QString& origin, const QString& missing);
// The observations' warnings, one a paragraph, for a message box; empty when there are none.
QString ObservationWarnings(const TObservations& observations);

// The boxes: the observation files with a Browse button, the origin and the missing values.
struct TObservationBoxes {
    QLabel* LblFiles;
    QLineEdit* EdFiles;
    QPushButton* BtnBrowse;
    QLabel* LblOrigin;
    QLineEdit* EdOrigin;
    QLabel* LblMissing;
    QLineEdit* EdMissing;

    // Made on `parent`; Browse adds the file chosen in the file dialog titled `title` to the
    // names.
    TObservationBoxes(TAppContext& app, QWidget* parent, const QString& filesCaption,
                      const QString& title);
    std::vector<std::string> FileNames(const TAppContext& app) const;
    TObservationOptions Options() const;
    // The boxes show these observations (their files, their codes) when the files box is
    // empty.
    void ShowLoaded(const TObservations* observations);
    void SetEnabled(bool enabled);
};

// Window > Load observations...: the files, the origin and the missing values; OK loads them
// into the session (and shows what the reader noticed), Cancel loads nothing.
class TDlgObservations : public QDialog {
    Q_OBJECT
public:
    TDlgObservations(TAppContext& app, QWidget* parent);

    TObservationBoxes Boxes;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Loads the observations named; false (with the error shown) when they cannot be read.
    bool OKBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& FApp;
};

} // namespace orvane

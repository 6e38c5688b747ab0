// The driver file editor: the driver file as plain text, its names header checked against
// the model's drivers, saved under a name of the user's choice, or another driver file
// chosen. Without a driver file it offers the two header lines of a new one.
#pragma once

#include "ui/appcontext.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace orvane {

// Asked before a driver file whose names header does not name the model's drivers is saved.
inline constexpr const char* DriverHeaderSaveQuestion =
    "Drivers in the driver file do not match model drivers. Save the file all the same?";
inline constexpr const char* DriverChangesLostQuestion =
    "The changes you made to the drivers are about to be lost. Do you want to save the driver "
    "file before proceeding?";

class TFmNote : public QDialog, public TDriverEditorLink {
    Q_OBJECT
public:
    TFmNote(TAppContext& app, QWidget* parent);

    QPlainTextEdit* MoDrivers;
    QWidget* Panel1;
    QPushButton* BtnChooseFile;
    QPushButton* BtnSaveFile;
    QPushButton* BtnClose;

    // Shows the editor beside the main window, loading the text when it was hidden.
    void ShowDriverEditor() override;
    // (Re)loads the text and checks the names header.
    void FormShow();
    // Asks for a file name and saves the text under it; closes the window when it was saved.
    void BtnSaveFileClick();
    // Closes the window, offering to save the text when it was changed.
    void BtnCloseClick();
    // Lets the main window choose another driver file, then loads it.
    void BtnChooseFileClick();

    // The lines of the text box, as they are written to a file.
    std::vector<std::string> TextLines() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape is the Close button.
    void reject() override;

private:
    // Saves the text under a name chosen in the save dialog; false when the dialog was
    // cancelled or the file could not be written (reported), and nothing changed.
    bool SaveFile();
    // The question before the window closes; true when it may close.
    bool MayClose();
    void LoadText(const QString& fileName);

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    // The text came from a file that is not UTF-8 and goes back to it as Latin-1.
    bool FLatin1 = false;
};

} // namespace orvane

/*
 * Shows the program's message boxes and file dialogs with Qt and translates between its own enums
 * and Qt's. Message maps a kind and a button set to a QMessageBox and the pressed button back to a
 * TMsgResult. ChooseFile sets up a file dialog from a spec, with NameFilters rewriting the filter
 * text, and then repeats it until the choice passes the spec's checks or the user gives up. Those
 * checks speak to the user through Message, with the file dialog as parent.
 */
#include "ui/userdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace orvane {

namespace {

QString KindTitle(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning:
        return QStringLiteral("Warning");
    case TMsgKind::Error:
        return QStringLiteral("Error");
    case TMsgKind::Information:
        return QStringLiteral("Information");
    case TMsgKind::Confirmation:
        return QStringLiteral("Confirm");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {};
}

QMessageBox::Icon KindIcon(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning:
        return QMessageBox::Warning;
    case TMsgKind::Error:
        return QMessageBox::Critical;
    case TMsgKind::Information:
        return QMessageBox::Information;
    case TMsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TMsgResult TQtUserDialogs::Message(QWidget* parent, TMsgKind kind, const QString& text,
                                   TMsgButtons buttons) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == TMsgButtons::YesNo) standard = QMessageBox::Yes | QMessageBox::No;
    if (buttons == TMsgButtons::YesNoCancel)
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (buttons == TMsgButtons::SaveDiscardCancel)
        standard = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    QMessageBox box(KindIcon(kind), KindTitle(kind), text, standard, parent);
    box.setAccessibleName(KindTitle(kind));
    box.setAccessibleDescription(text);
    switch (box.exec()) {
    case QMessageBox::Yes:
    case QMessageBox::Save:
        return TMsgResult::Yes;
    case QMessageBox::Discard:
        return TMsgResult::No;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Cancel:
        return TMsgResult::Cancel;
    default:
        break;
    }
    // Escape or the close box: the answer that changes nothing.
    if (buttons == TMsgButtons::YesNo) return TMsgResult::No;
    if (buttons == TMsgButtons::YesNoCancel || buttons == TMsgButtons::SaveDiscardCancel)
        return TMsgResult::Cancel;
    // An OK box comes here for its button too, since Ok has no case above.
    return TMsgResult::OK;
}

// "Parameter Files (*.par)|*.par|All Files|*.*" gives "Parameter Files (*.par)" and "All Files
// (*)".
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts two at a time; a last description without a pattern is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString pattern = parts[i + 1];
        // "*.*" means every file, also those without an extension.
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        // Qt separates the patterns of one filter by spaces, not semicolons.
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses, so a description that already ends in some
        // loses them before the real ones are added; otherwise they would stand there twice.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        filters << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

bool TQtUserDialogs::ChooseFile(QWidget* parent, const TFileDialogSpec& spec, QString& fileName) {
    QFileDialog dialog(parent, spec.Title, spec.InitialDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(NameFilters(spec.Filter));
    dialog.setDefaultSuffix(spec.DefaultExt);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(spec.SizeGrip);
    const bool save = spec.Kind == TFileDialogSpec::TKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(spec.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !spec.OverwritePrompt);
    if (!spec.FileName.isEmpty()) {
        const QFileInfo preset(spec.FileName);
        // The folder of an absolute preset name takes the place of InitialDir.
        if (preset.isAbsolute()) dialog.setDirectory(preset.absolutePath());
        dialog.selectFile(preset.fileName());
    }
    // A refused choice opens the same dialog object again, so its settings remain. fileName is
    // written only on success; a cancelled dialog leaves the caller's value as it was.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return false;
        const QString chosen = dialog.selectedFiles().value(0);
        if (chosen.isEmpty()) return false;
        const QFileInfo info(chosen);
        if (spec.PathMustExist && !info.absoluteDir().exists()) {
            Message(&dialog, TMsgKind::Warning,
                    info.absolutePath() + QStringLiteral("\nThe folder does not exist."),
                    TMsgButtons::OK);
            continue;
        }
        // Anything but Yes, closing the question included, goes back to the dialog.
        if (spec.CreatePrompt && !info.exists() &&
            Message(&dialog, TMsgKind::Confirmation,
                    chosen + QStringLiteral("\nThis file does not exist. Create the file?"),
                    TMsgButtons::YesNo) != TMsgResult::Yes)
            continue;
        // A file that does not exist yet passes, as there is nothing read-only to protect.
        if (spec.NoReadOnly && info.exists() && !info.isWritable()) {
            Message(&dialog, TMsgKind::Warning,
                    chosen + QStringLiteral("\nThis file is read-only. Choose another file name."),
                    TMsgButtons::OK);
            continue;
        }
        fileName = chosen;
        return true;
    }
}

} // namespace orvane

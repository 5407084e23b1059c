#pragma once

#include <QString>
#include <functional>

// Copies an article's stored medium to a place the user picks, starting in
// the folder of the last export ("storePrefix" in the settings file).
class MediaExport
{
public:
    enum Result
    {
        Cancelled,
        Exported,
        Failed
    };

    // Asks for the target path: (title, suggested path, filter) → chosen
    // path, empty when cancelled. The bridge gives a save-file dialog.
    using Chooser = std::function<QString(const QString&, const QString&, const QString&)>;

    explicit MediaExport(Chooser chooser);

    // "?" removed, "/" → "_", "\" removed.
    static QString cleanFileName(const QString& fileName);
    // storePrefix, or the documents folder + "/" when none is stored.
    static QString startFolder();

    // Asks for the target (video dialog when the suggestion holds ".mp4"
    // after its first character, audio dialog otherwise), remembers its
    // folder, replaces an existing file and copies the source there.
    Result exportFile(const QString& source, const QString& fileName);

    static QString successMessage();
    static QString failureMessage();

private:
    Chooser m_chooser;
};

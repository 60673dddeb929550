#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

#include "common/site_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

class SiteProfile;
class UserDialogs;

// サイト設定: each site's keys of sites.ini (its address, and site 1's CA file), checked by the
// rules the file is read by, and written into the file the program reads with its other lines
// and comments kept.
class SiteSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    struct Options {
        QString settingsPath;                // the sites.ini the program reads
        QList<const SiteProfile*> profiles;  // whose keys are shown, in this order
        // The box that tells a failure to save (ShowInfo).
        UserDialogs* dialogs = nullptr;
        // The file chooser of a file key (参照…): `current` in, the file chosen out; empty when
        // cancelled.
        std::function<QString(const QString& current)> chooseFile;
    };

    explicit SiteSettingsDialog(Options options, QWidget* parent = nullptr);

    // The controls of key `name` ("Site1Origin", "CaFile", …): null for a key not shown.
    QLineEdit* Field(const QString& name) const;
    QLabel* Problem(const QString& name) const;
    QPushButton* Browse(const QString& name) const;  // file keys only
    QPushButton* SaveButton() const { return save_; }
    // What went wrong reading the file as it was, empty when nothing did.
    QLabel* FileProblem() const { return fileProblem_; }

    // Writes the fields when every one is taken; true when written. A failure is told in a box.
    bool Save();

  private:
    struct Entry {
        SiteSettingKey key;
        QString siteName;
        QLineEdit* field = nullptr;
        QLabel* problem = nullptr;
        QPushButton* browse = nullptr;
    };
    // Shows why each field's value cannot be taken, and enables saving when none is refused.
    void Recheck();
    QString ProblemOf(const Entry& entry) const;

    Options options_;
    QList<Entry> entries_;
    QLabel* fileProblem_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace orvel

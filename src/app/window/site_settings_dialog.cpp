/*
 * Turns the setting keys of the given site profiles into a form, one group per profile and one row
 * per key, and writes the fields back into the settings file. entries_ ties each key to its
 * widgets, and both checking and saving walk it. An edit runs Recheck, which shows what ProblemOf
 * finds for each entry and sets the save button; Save checks again, then hands over all values in
 * one call. The save button closes the window only when that write succeeds.
 */
#include "app/window/site_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/user_dialogs.h"
#include "common/safe_files.h"
#include "common/settings_file_edit.h"
#include "crawl/site_profile.h"

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("サイト設定");

}  // namespace

SiteSettingsDialog::SiteSettingsDialog(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setWindowTitle(kTitle);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(
        QStringLiteral("設定ファイル: %1\n保存すると次の取得から使われます。ほかの行とコメントは"
                       "そのまま残ります。")
            .arg(options_.settingsPath),
        this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    fileProblem_ = new QLabel(this);
    fileProblem_->setWordWrap(true);
    fileProblem_->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(fileProblem_);

    // The values as written, even ones a rule refuses, and even when another line of the file
    // is wrong: the user mends them here, and saving must not empty what was set.
    QHash<QString, QString> current;
    // A failed read leaves `current` empty, so the dialog still opens, with empty fields and the
    // reason above them.
    if (const Result<QByteArray> content =
            ReadRegularFile(options_.settingsPath, SiteSettings::kMaxFileBytes);
        !content) {
        fileProblem_->setText(QStringLiteral("サイト設定ファイルを開けません: %1 (%2)")
                                  .arg(options_.settingsPath, content.ErrorText()));
    } else {
        current = SettingValuesOf(*content, QStringLiteral("Sites"));
        // Loaded for its error alone; the fields are filled from the raw values.
        if (const Result<SiteSettings> read = SiteSettings::Load(options_.settingsPath); !read)
            fileProblem_->setText(read.ErrorText());
    }
    fileProblem_->setVisible(!fileProblem_->text().isEmpty());

    for (const SiteProfile* profile : options_.profiles) {
        const QString siteName = SiteName(profile->Id());
        auto* group = new QGroupBox(siteName, this);
        auto* form = new QFormLayout(group);
        for (const SiteSettingKey& key : profile->SettingKeys()) {
            // The widget pointers start null, and browse stays so for a key that is not a file.
            Entry entry{key, siteName};
            entry.field = new QLineEdit(current.value(key.name), group);
            entry.field->setObjectName(key.name);
            entry.field->setMinimumWidth(360);
            if (key.kind == SiteSettingKey::Kind::Origin)
                entry.field->setPlaceholderText(QStringLiteral("https://www.example.jp"));
            QWidget* row = entry.field;
            if (key.kind == SiteSettingKey::Kind::File) {
                row = new QWidget(group);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->addWidget(entry.field);
                entry.browse = new QPushButton(QStringLiteral("参照…"), row);
                line->addWidget(entry.browse);
                // The entry is a local of the loop, so the handler holds the field pointer by
                // value; the field itself lives as long as its group.
                QLineEdit* field = entry.field;
                connect(entry.browse, &QPushButton::clicked, this, [this, field] {
                    const QString chosen =
                        options_.chooseFile
                            ? options_.chooseFile(field->text())
                            : QFileDialog::getOpenFileName(
                                  this, QStringLiteral("CA 証明書ファイル"), field->text(),
                                  QStringLiteral("証明書 (*.pem *.crt);;すべてのファイル (*)"));
                    // Empty means cancelled and keeps the path. A new text sends textChanged, so a
                    // chosen path is checked like a typed one.
                    if (!chosen.isEmpty()) field->setText(chosen);
                });
            }
            form->addRow(QStringLiteral("%1 (%2)").arg(key.label, key.name), row);
            auto* help = new QLabel(key.help, group);
            help->setWordWrap(true);
            form->addRow(QString(), help);
            entry.problem = new QLabel(group);
            entry.problem->setWordWrap(true);
            entry.problem->setStyleSheet(QStringLiteral("color: #b00020;"));
            form->addRow(QString(), entry.problem);
            // Connected after the field got its first text: Recheck uses save_, which is null
            // until the buttons are made below the loop.
            connect(entry.field, &QLineEdit::textChanged, this, [this] { Recheck(); });
            entries_.append(entry);
        }
        layout->addWidget(group);
    }

    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (Save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Checks the values that came from the file, since filling the fields ran no check.
    Recheck();
}

// The first entry of that name wins. Key names have to differ across the profiles, as entries_
// mixes them and they share one section of the file.
QLineEdit* SiteSettingsDialog::Field(const QString& name) const {
    for (const Entry& entry : entries_)
        if (entry.key.name == name) return entry.field;
    return nullptr;
}

QLabel* SiteSettingsDialog::Problem(const QString& name) const {
    for (const Entry& entry : entries_)
        if (entry.key.name == name) return entry.problem;
    return nullptr;
}

// Null also for a key that is shown but takes no file.
QPushButton* SiteSettingsDialog::Browse(const QString& name) const {
    for (const Entry& entry : entries_)
        if (entry.key.name == name) return entry.browse;
    return nullptr;
}

// An empty value passes without either check. Otherwise the key's `problem` rule speaks first, and
// startProblem is asked when that rule is absent or finds nothing, so one message is shown at a
// time.
QString SiteSettingsDialog::ProblemOf(const Entry& entry) const {
    const QString value = entry.field->text().trimmed();
    if (value.isEmpty()) return {};
    if (entry.key.problem)
        if (QString problem = entry.key.problem(value); !problem.isEmpty()) return problem;
    if (entry.key.startProblem) return entry.key.startProblem(value);
    return {};
}

void SiteSettingsDialog::Recheck() {
    bool allTaken = true;
    for (const Entry& entry : entries_) {
        QString shown = ProblemOf(entry);
        // Decided before the hint below is put into `shown`: the other way round, an empty address
        // would block saving.
        if (!shown.isEmpty()) allTaken = false;
        // Not refused, but told: a run cannot start without an address.
        if (shown.isEmpty() && entry.key.kind == SiteSettingKey::Kind::Origin &&
            entry.field->text().trimmed().isEmpty())
            shown = QStringLiteral("空のままでは%1の取得は始まりません。").arg(entry.siteName);
        entry.problem->setText(shown);
        entry.problem->setVisible(!shown.isEmpty());
    }
    save_->setEnabled(allTaken);
}

bool SiteSettingsDialog::Save() {
    // Save can be called without the button, so the state is worked out afresh, not taken from the
    // last edit.
    Recheck();
    if (!save_->isEnabled()) return false;
    SettingValues values;
    // Trimmed as in ProblemOf, so the text written is the text checked; empty fields are sent too.
    for (const Entry& entry : entries_)
        values.append({entry.key.name, entry.field->text().trimmed()});
    if (const Result<void> written =
            SetSettingValues(options_.settingsPath, QStringLiteral("Sites"), values);
        !written) {
        if (options_.dialogs) options_.dialogs->ShowInfo(written.ErrorText(), kTitle);
        return false;
    }
    return true;
}

}  // namespace orvel

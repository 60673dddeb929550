#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/window/user_dialogs.h"

namespace orvel::testing {

// Answers the window's boxes and save dialog from a script and records every one shown.
// A question or dialog without a scripted answer fails the test.
class ScriptedDialogs : public UserDialogs {
  public:
    enum class Kind { Info, Question, Save, Warning, WarningQuestion, ThreeWay, Open };
    struct Shown {
        Kind kind;
        QString text;  // the proposed file name for the save dialog
        QString title;
        bool defaultNo = false;
        OutputEncoding encoding = OutputEncoding::Cp932;  // the file type the save dialog offered
        bool workbook = false;
    };

    void AnswerYes() { answers_.push_back(Answer{true, QString()}); }
    void AnswerNo() { answers_.push_back(Answer{false, QString()}); }
    void AnswerSave(const QString& path, OutputEncoding encoding = OutputEncoding::Cp932) {
        answers_.push_back(Answer{true, path, false, encoding});
    }
    void AnswerSaveWorkbook(const QString& path) {
        answers_.push_back(Answer{true, path, false, OutputEncoding::Utf8, true});
    }
    // The open dialog's answer; CancelSave cancels it too.
    void AnswerOpen(const QString& path) { answers_.push_back(Answer{true, path}); }
    void CancelSave() { answers_.push_back(Answer{false, QString()}); }
    void AnswerCancel() { answers_.push_back(Answer{false, QString(), true}); }
    // Runs when the next box or dialog shows, before it is answered.
    void OnNextShown(std::function<void()> action) { onShown_.push_back(std::move(action)); }

    void ShowInfo(const QString& text, const QString& title) override {
        shown.push_back({Kind::Info, text, title});
        RunShownAction();
    }
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo) override {
        shown.push_back({Kind::Question, text, title, defaultNo});
        RunShownAction();
        const std::optional<Answer> a = Next(text);
        return a && a->yes;
    }
    // Yes, No, or (CancelSave) Cancel.
    int AskYesNoCancel(const QString& text, const QString& title) override {
        shown.push_back({Kind::ThreeWay, text, title});
        RunShownAction();
        const std::optional<Answer> a = Next(text);
        if (!a) return -1;
        if (a->cancel) return -1;
        return a->yes ? 1 : 0;
    }
    void ShowWarning(const QString& text, const QString& title) override {
        shown.push_back({Kind::Warning, text, title});
        RunShownAction();
    }
    bool AskYesNoWarning(const QString& text, const QString& title, bool defaultNo) override {
        shown.push_back({Kind::WarningQuestion, text, title, defaultNo});
        RunShownAction();
        const std::optional<Answer> a = Next(text);
        return a && a->yes;
    }
    std::optional<SaveChoice> AskSaveFile(const QString& proposed, OutputEncoding encoding,
                                          bool workbook) override {
        shown.push_back({Kind::Save, proposed, QString(), false, encoding, workbook});
        RunShownAction();
        const std::optional<Answer> a = Next(proposed);
        if (!a || !a->yes) return std::nullopt;
        return SaveChoice{a->path, a->encoding, a->workbook};
    }

    QString AskOpenFile(const QString& title, const QString& filter) override {
        shown.push_back({Kind::Open, filter, title});
        RunShownAction();
        const std::optional<Answer> a = Next(title);
        return a && a->yes ? a->path : QString();
    }

    // Answered by AnswerOpen, like the open dialog.
    QString AskFolder(const QString& title, const QString& current) override {
        shown.push_back({Kind::Open, current, title});
        RunShownAction();
        const std::optional<Answer> a = Next(title);
        return a && a->yes ? a->path : QString();
    }

    bool Unanswered() const { return !answers_.empty(); }
    // Texts of the boxes shown so far, for a readable failure.
    QStringList Texts() const {
        QStringList texts;
        for (const Shown& s : shown) texts.append(s.title + QStringLiteral(": ") + s.text);
        return texts;
    }

    std::vector<Shown> shown;

  private:
    struct Answer {
        bool yes;
        QString path;  // of the save dialog
        bool cancel = false;
        OutputEncoding encoding = OutputEncoding::Cp932;
        bool workbook = false;
    };
    std::optional<Answer> Next(const QString& what) {
        if (answers_.empty()) {
            ADD_FAILURE() << "no scripted answer for: " << what.toStdString();
            return std::nullopt;
        }
        Answer a = std::move(answers_.front());
        answers_.pop_front();
        return a;
    }
    void RunShownAction() {
        if (onShown_.empty()) return;
        auto action = std::move(onShown_.front());
        onShown_.pop_front();
        action();
    }

    std::deque<Answer> answers_;
    std::deque<std::function<void()>> onShown_;
};

}  // namespace orvel::testing

#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/cli/cli_run_view.h"
#include "app/cli/collect_options.h"
#include "app/cli/command.h"

namespace orvel {

// `orvel collect ...`: one run without a window, its status on standard error.
class CollectCommand final : public Command {
  public:
    QString Name() const override { return QStringLiteral("collect"); }
    QString Summary() const override;
    QString Synopsis() const override;
    QString About() const override;
    QList<QCommandLineOption> Options() const override;
    QList<ExitCodeText> ExitCodes() const override;
    bool TakesVersion() const override { return true; }
    Result<void> Read(const QCommandLineParser& parser) override;
    // Makes the application object from the process's argc and argv: a GUI one for site 2.
    int Run(CommandRun& run) override;
    // The engine for site 2 and the connections for site 1, the site given or read from the
    // journal to resume.
    ProgramPart Needs() const override;

    // What Read took.
    const CollectOptions& RunOptions() const { return options_; }
    // Told how the run ended, before Run returns (a scheduled run reports it).
    void WhenFinished(CliRunView::Finished finished) { finished_ = std::move(finished); }

  private:
    CollectOptions options_;
    CliRunView::Finished finished_;
};

// `args`: what follows "collect". False with `error` on a usage error (and on --help or
// --version, which start no run).
bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error);

}  // namespace orvel

#pragma once

#include <QString>
#include <cstdio>

namespace orvel {

// Where a command's texts go: standard output and standard error.
class CommandOutput {
  public:
    virtual ~CommandOutput() = default;
    virtual void Out(const QString& text) = 0;
    virtual void Err(const QString& text) = 0;
};

// The process's streams, in UTF-8, as each text comes.
class StandardStreams final : public CommandOutput {
  public:
    void Out(const QString& text) override { std::fputs(text.toUtf8().constData(), stdout); }
    void Err(const QString& text) override { std::fputs(text.toUtf8().constData(), stderr); }
};

// Both kept as text, for a command run in process.
struct CapturedOutput final : CommandOutput {
    void Out(const QString& text) override { out += text; }
    void Err(const QString& text) override { err += text; }

    QString out;
    QString err;
};

}  // namespace orvel

#pragma once
// Runtime errors: every error the engine detects goes through Error_Report,
// which raises a KXQVLException that script code or the event, frame and
// start-up boundaries catch. Under error suppression it only records that an
// error happened and returns, so every path after it must stay safe.

#include "core/RValue.h"

#include <exception>

class KXQVLException : public std::exception {
public:
    explicit KXQVLException(const RValue* value);
    KXQVLException(const KXQVLException& other);
    KXQVLException& operator=(const KXQVLException&) = delete;
    ~KXQVLException() override;
    const char* what() const noexcept override;

    RValue value;
};

// Error-suppression mode: while set, Error_Report sets Error_Pending and returns.
extern bool Error_Suppressed;
extern bool Error_Pending;

// printf-style report (cut to 1023 characters); returns only under suppression.
void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text that is not a format.
void Error_ReportText(const char* text);

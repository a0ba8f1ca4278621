#pragma once

#include "util/Errors.h"

// A failed kalpenor-reg command; message() is the whole line shown on standard error.
class RegToolError : public KalpenorError
{
    using KalpenorError::KalpenorError;
};

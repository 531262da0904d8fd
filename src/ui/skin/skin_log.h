// Log lines of the skin layer (category "kovrinta.skin", written as warnings).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lc_skin)

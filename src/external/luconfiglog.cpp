#include "luconfiglog.h"

Q_LOGGING_CATEGORY(LU_CONFIG, "lx.config", QtInfoMsg)

// SPDX-License-Identifier: MIT
#pragma once

#include "platform/png.h"

#pragma once
// Kept where the review area's callers include it; the type lives with the model that holds it.
#include "Tovak/model/UndoEntry.h"

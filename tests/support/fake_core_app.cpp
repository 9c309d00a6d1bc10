#include "tests/support/fake_core_app.h"

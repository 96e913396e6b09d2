#include "db/faultpoint.h"

namespace mv::db {

FaultPoint::~FaultPoint() = default;

} // namespace mv::db

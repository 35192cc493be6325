#pragma once

#include <QString>
#include <stdexcept>

namespace rt {

// An operation of the platform layer that fails raises this, as the old platform raised an error
// that the caller either handles or lets end its handler.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& what) : std::runtime_error(what.toStdString()) {}
};

} // namespace rt

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>

// A refused operation: the number a caller shows and a description that names the value.
struct Fault {
    int number = 0;
    QString description;
};

namespace FaultNumber {
enum : int {
    ContactOffline = 5,
    UnknownPerson = 20,
    BadAddress = 21,
    UnknownListKind = 22,
    BadState = 23,
    NotSignedIn = 24,
    AlreadyListed = 25,
    NotListed = 26,
    ReadOnlyList = 27,
    UnknownService = 28,
    BadArgument = 29,
    NotOffered = 30,
    NotStored = 31,
    NoHandler = 32,
    // The program behind the messenger (Pidgin, for corvello-purple) did not make a change in
    // time: the number Corvello gives a messenger that does not answer.
    NotAnswering = 462,
};
}

inline Fault fault(int number, const QString& description)
{
    return Fault{number, description};
}

// Empty on success.
using Status = std::optional<Fault>;

template <typename T>
struct Result {
    Result(T v) : value(std::move(v)) {}
    Result(Fault f) : fault(std::move(f)) {}
    T value{};
    std::optional<Fault> fault;
};

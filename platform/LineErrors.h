#pragma once
// Why a line could not be opened, in words: one table for every cause a
// line reports (an errno value, a kErr* cause, an address written wrong).
// Each entry has the operator's text (Chinese, translated through the
// catalogue) and its English: the workstation's windows show the first,
// the recording service's journal the second, so both programs give the
// same reason for the same failure.

#include "platform/PortAddress.h"

#include <string>

namespace klb {

enum class Wording {
    Operator,  // the operator's language (Translate, context "LineErrors")
    English,  // programs without a catalogue
};

struct LineFailure {
    unsigned port = 0;  // the COM number
    std::string address;  // a device path or a [Ports] address; empty: the number maps to nothing
    int error = 0;  // errno or a kErr* cause
    // What is wrong with the address, for kErrBadAddress (OpenLine says;
    // found from the address when it does not).
    AddressError addressError = AddressError::None;
};

// The reason a line could not be opened; empty when there is nothing to add
// to the bare failure (no error, EINVAL: settings out of range).
std::string OpenFailureReason(const LineFailure& failure, Wording wording);

// What is wrong with an address.
std::string AddressErrorReason(AddressError error, Wording wording);

}  // namespace klb

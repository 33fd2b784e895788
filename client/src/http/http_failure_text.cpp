/*
 * Turns the cause of a missing answer into the coarse failure kind callers branch on, and into a
 * sentence for a person. Both functions are plain switches over NoAnswerCause that list each of
 * its values and have no default label. They share no state and do not call each other.
 */
#include "http_failure_text.hpp"

namespace stowbench {

HttpFailure failureKindOf(const NoAnswerCause cause) {
    switch (cause) {
        case NoAnswerCause::NotTrusted:
            return HttpFailure::Certificate;
        case NoAnswerCause::Broken:
        case NoAnswerCause::Stalled:
            return HttpFailure::Interrupted;
        // No HTTP server took part: sending again would meet the same.
        case NoAnswerCause::NameNotFound:
        case NoAnswerCause::NotConnected:
        case NoAnswerCause::ConnectTimedOut:
        case NoAnswerCause::NotSecured:
        case NoAnswerCause::NotHttp:
            // These causes leave the switch for the shared return below, as does a value outside
            // the enumeration.
            break;
    }
    return HttpFailure::Unreachable;
}

std::string noAnswerText(const NoAnswerCause cause, const NoAnswerPlace& place) {
    // Copied because the string literals below are joined with +, which needs a std::string
    // operand.
    const std::string server(place.server);
    switch (cause) {
        case NoAnswerCause::NameNotFound:
            return "could not connect to " + server + ": its name was not found";
        case NoAnswerCause::NotConnected:
            return "could not connect to " + server;
        case NoAnswerCause::ConnectTimedOut:
            return "could not connect to " + server + ": timed out";
        case NoAnswerCause::NotSecured:
            return "could not make a secure connection to " + server;
        case NoAnswerCause::NotTrusted:
            return place.caFile.empty()
                       ? "the certificate of " + server +
                             " is not trusted by this system; the server needs a certificate for this name from an "
                             "authority in the system's trusted certificates"
                       : "the certificate of " + server + " is not trusted by the authorities of " +
                             place.caFile.string();
        case NoAnswerCause::Broken:
            return "the connection to " + server + " was broken";
        case NoAnswerCause::Stalled:
            // Without a positive limit there is no duration to name, so the sentence ends early.
            if (place.stallSeconds <= 0) return "the connection to " + server + " timed out";
            // A limit of 1 reads "1 second", 60 reads "60 seconds".
            return "the connection to " + server + " timed out: nothing came or went for " +
                   std::to_string(place.stallSeconds) + (place.stallSeconds == 1 ? " second" : " seconds");
        case NoAnswerCause::NotHttp:
            return server + " did not answer in HTTP";
    }
    // Reached only by a value outside the enumeration.
    return "no answer from " + server;
}

}  // namespace stowbench

#pragma once

#include "gobject_handle.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace stowbench {

// A reply the page awaits from a bridge, with the script context its value
// belongs to; made, sent and let go on the main thread only.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    void send(const std::string& json) const {
        const GObjectHandle<JSCValue> value(jsc_value_new_string(context_.get(), json.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

private:
    struct ReplyUnref {
        void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
    };
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
    GObjectHandle<JSCContext> context_;
};

}  // namespace stowbench

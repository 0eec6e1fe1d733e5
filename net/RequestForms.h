/*
 * Gives a client class a set of Get, Post, PostForm and PostMultipart overloads on top of a few
 * full methods of its own. Shorter overloads fill in what the caller omits, and the chain ends in
 * a client method reached through self(), whose result is returned unchanged. No state is kept
 * here. Sinks and progress functions come by value and are moved along the chain, so they are not
 * copied on the way; an empty one stands for one not given.
 */
#pragma once
// The short forms of the requests, shared by both clients: each passes an
// empty map, body or function for what it lacks to the client's full form.
// Client provides DoGet, DoPost and DoPostMultipart; Result is what they return.
#include "net/HttpTypes.h"

#include <string>
#include <vector>

namespace async_http_client {

// Client must derive from this template with itself as the first argument, and its Do methods must
// be open to this base, as public members or through a friend declaration. PostForm needs
// DoPostText besides the three named above. Member functions of a template are compiled only where
// used, so a Do method is required only for the forms that are called. A client declaring its own
// Get or Post hides the ones here unless it adds a using declaration.
template <class Client, class Result>
class RequestForms {
public:
    // ---- GET ----
    Result Get(const ParamMap& params, const HeaderMap& headers, ResponseSink sink,
               ProgressCallback progress) {
        return self().DoGet(params, headers, std::move(sink), std::move(progress));
    }
    // HeaderMap and ParamMap are different types, so the map alone picks the overload. A bare
    // braced list could become either, so callers have to name the type where both would fit.
    Result Get(const HeaderMap& headers, ResponseSink sink, ProgressCallback progress) {
        return Get(ParamMap(), headers, std::move(sink), std::move(progress));
    }
    Result Get(ResponseSink sink, ProgressCallback progress) {
        return Get(ParamMap(), HeaderMap(), std::move(sink), std::move(progress));
    }
    Result Get(const HeaderMap& headers, ResponseSink sink) {
        return Get(ParamMap(), headers, std::move(sink), {});
    }
    // A lambda picks this form or the progress form by its parameters: std::function accepts only
    // a callable that fits its signature, here (const char*, size_t) against (int64_t, int64_t).
    Result Get(ResponseSink sink) { return Get(ParamMap(), HeaderMap(), std::move(sink), {}); }
    Result Get(const ParamMap& params, const HeaderMap& headers, ProgressCallback progress) {
        return Get(params, headers, ResponseSink(), std::move(progress));
    }
    Result Get(const HeaderMap& headers, ProgressCallback progress) {
        return Get(ParamMap(), headers, ResponseSink(), std::move(progress));
    }
    Result Get(ProgressCallback progress) {
        return Get(ParamMap(), HeaderMap(), ResponseSink(), std::move(progress));
    }
    Result Get(const ParamMap& params) {
        return Get(params, HeaderMap(), ResponseSink(), ProgressCallback());
    }
    Result Get(const HeaderMap& headers) {
        return Get(ParamMap(), headers, ResponseSink(), ProgressCallback());
    }
    Result Get() { return Get(ParamMap(), HeaderMap(), ResponseSink(), ProgressCallback()); }

    // ---- POST of bytes ----
    Result Post(const HeaderMap& headers, const char* body, size_t length, const std::string& type,
                ResponseSink sink, ProgressCallback progress) {
        // Pointer and length go on as given, with no copy made here; a client that sends after
        // returning has to hold its own copy of the bytes.
        return self().DoPost(headers, body, length, type, std::move(sink), std::move(progress));
    }
    Result Post(const HeaderMap& headers, const char* body, size_t length, const std::string& type,
                ProgressCallback progress) {
        return Post(headers, body, length, type, ResponseSink(), std::move(progress));
    }
    Result Post(const HeaderMap& headers, const char* body, size_t length, const std::string& type,
                ResponseSink sink) {
        return Post(headers, body, length, type, std::move(sink), ProgressCallback());
    }
    Result Post(const HeaderMap& headers, const char* body, size_t length, const std::string& type) {
        return Post(headers, body, length, type, ResponseSink(), ProgressCallback());
    }
    Result Post(const char* body, size_t length, const std::string& type) {
        return Post(HeaderMap(), body, length, type, ResponseSink(), ProgressCallback());
    }
    Result Post(const HeaderMap& headers, const std::string& body, const std::string& type, ResponseSink sink,
                ProgressCallback progress) {
        // The length comes from the string, so zero bytes inside the body count and do not end it.
        return Post(headers, body.data(), body.size(), type, std::move(sink), std::move(progress));
    }
    Result Post(const HeaderMap& headers, const std::string& body, const std::string& type,
                ProgressCallback progress) {
        return Post(headers, body.data(), body.size(), type, ResponseSink(), std::move(progress));
    }
    Result Post(const HeaderMap& headers, const std::string& body, const std::string& type,
                ResponseSink sink) {
        return Post(headers, body.data(), body.size(), type, std::move(sink), ProgressCallback());
    }
    Result Post(const HeaderMap& headers, const std::string& body, const std::string& type) {
        return Post(headers, body.data(), body.size(), type, ResponseSink(), ProgressCallback());
    }
    Result Post(const std::string& body, const std::string& type, ResponseSink sink,
                ProgressCallback progress) {
        return Post(HeaderMap(), body.data(), body.size(), type, std::move(sink), std::move(progress));
    }
    Result Post(const std::string& body, const std::string& type, ProgressCallback progress) {
        return Post(HeaderMap(), body.data(), body.size(), type, ResponseSink(), std::move(progress));
    }
    Result Post(const std::string& body, const std::string& type, ResponseSink sink) {
        return Post(HeaderMap(), body.data(), body.size(), type, std::move(sink), ProgressCallback());
    }
    Result Post(const std::string& body, const std::string& type) {
        return Post(HeaderMap(), body.data(), body.size(), type, ResponseSink(), ProgressCallback());
    }
    Result Post(const HeaderMap& headers) {
        // An empty literal and not null, so DoPost gets a valid pointer along with the length 0.
        return Post(headers, "", 0, std::string(), ResponseSink(), ProgressCallback());
    }
    Result Post() { return Post(HeaderMap(), "", 0, std::string(), ResponseSink(), ProgressCallback()); }

    // ---- Form POST: the query text of the map as an urlencoded body ----
    Result PostForm(const HeaderMap& headers, const ParamMap& params, ProgressCallback progress) {
        // The body text is a temporary that lives until this statement ends; a DoPostText that
        // returns before the transfer has to keep the text itself. The map holds a name once, so a
        // form cannot repeat a field.
        return self().DoPostText(headers, MakeFormBody(params), kFormType, ResponseSink(),
                                 std::move(progress));
    }
    Result PostForm(const HeaderMap& headers, const ParamMap& params) {
        return self().DoPostText(headers, MakeFormBody(params), kFormType, ResponseSink(),
                                 ProgressCallback());
    }
    Result PostForm(const ParamMap& params, ResponseSink sink) {
        return self().DoPostText(HeaderMap(), MakeFormBody(params), kFormType, std::move(sink),
                                 ProgressCallback());
    }
    Result PostForm(const ParamMap& params) {
        return self().DoPostText(HeaderMap(), MakeFormBody(params), kFormType, ResponseSink(),
                                 ProgressCallback());
    }

    // ---- Multipart POST ----
    Result PostMultipart(const HeaderMap& headers, const std::vector<FormField>& fields,
                         std::vector<StreamedPart> parts, ResponseSink sink, ProgressCallback progress) {
        // The parts come by value, and delivery advances their offset: a caller who passes a copy
        // keeps the original at its old position.
        return self().DoPostMultipart(headers, fields, std::move(parts), std::move(sink),
                                      std::move(progress));
    }
    Result PostMultipart(const HeaderMap& headers, const std::vector<FormField>& fields,
                         ProgressCallback progress) {
        return PostMultipart(headers, fields, {}, ResponseSink(), std::move(progress));
    }
    Result PostMultipart(const std::vector<FormField>& fields, std::vector<StreamedPart> parts,
                         ProgressCallback progress) {
        return PostMultipart(HeaderMap(), fields, std::move(parts), ResponseSink(), std::move(progress));
    }
    Result PostMultipart(const std::vector<FormField>& fields, ProgressCallback progress) {
        return PostMultipart(HeaderMap(), fields, {}, ResponseSink(), std::move(progress));
    }

protected:
    static constexpr const char* kFormType = "application/x-www-form-urlencoded";
    static std::string MakeFormBody(const ParamMap& params);

private:
    // Right only while the object really is a Client: the cast is settled at compile time and
    // checks nothing at run time.
    Client& self() { return static_cast<Client&>(*this); }
};

// Has to be declared before MakeFormBody is defined: the call there does not depend on the
// template parameters, so the name is looked up at the definition.
std::string MakeQueryString(const ParamMap& params);

template <class Client, class Result>
std::string RequestForms<Client, Result>::MakeFormBody(const ParamMap& params) {
    return MakeQueryString(params);
}

}  // namespace async_http_client

#pragma once

// What the program and its on-demand modules agree on. Each module's entry takes the version
// the program was built with and refuses another, so that a stale module file is not used.

#include <functional>

class AudioSource;
class QObject;
class QString;
class SpeechEngine;

constexpr int speech_module_version = 1;
constexpr int audio_module_version = 1;
constexpr int keychain_module_version = 1;

// The credential store's calls, in the keychain module.
struct KeychainCalls {
    // done(found, value) runs in the context's thread, and not once the context is gone.
    void (*read)(const QString& service, const QString& key, QObject* context,
                 std::function<void(bool found, const QString& value)> done);
    // done(stored) runs in the GUI thread.
    void (*write)(const QString& service, const QString& key, const QString& value,
                  std::function<void(bool stored)> done);
    void (*remove)(const QString& service, const QString& key);
};

extern "C" {
// A new engine for the calling thread, or nullptr when the version differs.
using QuorvelSpeechEntry = SpeechEngine* (*)(int version);
// A new capture source, or nullptr when the version differs.
using QuorvelAudioEntry = AudioSource* (*)(int version);
// The store's calls, or nullptr when the version differs.
using QuorvelKeychainEntry = const KeychainCalls* (*)(int version);
}

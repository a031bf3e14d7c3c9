// The Java side of the registry: the natives of com.mirathel.qvx.Instances and the
// receiver that turns completed messages into calls of the application's onReceive.
#pragma once

#include "instances/instance_registry.h"
#include "os/lock.h"
#include "vm/jvm.h"

#include <atomic>

// An object message is a 32-bit little-endian kind (0, the only one) followed by the
// object as java.io.ObjectOutputStream writes it.
constexpr int32_t kObjectMessageKind = 0;

class CJavaInstanceReceiver : public CInstanceReceiver {
public:
    CJavaInstanceReceiver() = default;
    ~CJavaInstanceReceiver() override = default;

    // Deserialises the object through the application receiver's class loader and hands
    // it to its onReceive, on this (the receiver) thread attached as a daemon. Anything
    // but a whole object message, and everything while no receiver is set, is ignored.
    void OnMessage(int32_t sender, int32_t length, const unsigned char* bytes) override;

    // Starts the registry's receiver thread; once.
    void Start();
    bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
    // Keeps the receiver, its onReceive and its class's loader, releasing those of the
    // one before; a null receiver stops deliveries.
    void SetReceiver(JNIEnv* env, jobject receiver);

private:
    void Deliver(JNIEnv* env, int32_t sender, const unsigned char* bytes, int32_t length);

    std::atomic<bool> m_started{false};
    // Guards the references below against a setReceiver during a delivery.
    CLock m_lock;
    jobject m_receiver = nullptr;
    jobject m_loader = nullptr;
    jmethodID m_onReceive = nullptr;
    jclass m_inputStreamClass = nullptr;   // ClassLoaderObjectInputStream, found from Java
};

// Switches the Instances operations on ("singleinstance" "custom").
void StartInstanceReceiver();

// The object's serialised bytes as a new Java byte array, or null (the exception, if
// any, printed and cleared).
jbyteArray SerializeObject(JNIEnv* env, jobject object);

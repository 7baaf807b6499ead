/*
 * Passes bytes from the terminal through the framer to the protocol and sends the reply frames
 * back, delayed or at line pace if asked. Received bytes reach process directly or through
 * inbound_; replies reach release directly or through delayed_, and leave directly or through
 * outbound_. One alarm serves all three queues: pump moves what is due and schedule sets the alarm
 * for the earliest time left, so a change to a queue must be followed by schedule.
 */
#include "sim_server.h"

#include "precise_alarm.h"
#include "pty_endpoint.h"
#include "trace_line.h"

#include <algorithm>
#include <cstdio>
#include <limits>

SimServer::SimServer(PtyEndpoint &line, RobotProtocol &protocol, const ServeOptions &options,
                     QObject *parent)
    : QObject(parent), line_(line), protocol_(protocol), options_(options),
      noise_(options.noiseSeed) {
    clock_.start();
    alarm_ = new PreciseAlarm(this);
    connect(alarm_, &PreciseAlarm::fired, this, &SimServer::pump);
    connect(&line_, &PtyEndpoint::received, this, &SimServer::onReceived);
    connect(&line_, &PtyEndpoint::hostClosed, this, &SimServer::onHostClosed);
}

void SimServer::onHostClosed() {
    // Its complete commands are answered; a command it left unfinished ("[=10," and gone)
    // is forgotten, or the next host's commands would be read as the rest of it.
    if (options_.baudPace && !inbound_.isEmpty())
        process(inbound_.take(std::numeric_limits<qint64>::max()));
    framer_.reset();
}

void SimServer::onReceived(const QByteArray &bytes) {
    if (options_.baudPace) {
        inbound_.push(bytes, nowNs());
        pump();
    } else {
        process(bytes);
    }
}

void SimServer::process(const QByteArray &bytes) {
    for (const QByteArray &body : framer_.feed(bytes)) {
        const qint64 now = nowNs();
        if (!truthTraced_) {
            truthTraced_ = true;
            trace("robot", protocol_.truthText());
        }
        trace("cmd", "[" + body + "]");
        const QByteArray frame = protocol_.handle(body, static_cast<double>(now) / 1e9);
        // The truth beside the reading, so that a benchmark can measure the steering by it.
        if (const std::optional<double> heading = protocol_.takeTrueHeading())
            trace("true", QByteArray::number(*heading, 'f', 3));
        if (const std::optional<QByteArray> fault = protocol_.takeFaultStarted())
            trace("fault", *fault);
        // The protocol has already handled the command, so silence drops only the reply.
        if (options_.silent || frame.isEmpty())
            continue;
        // All replies share one delay, so the front of delayed_ is due first, as pump and schedule
        // assume. The product needs 64 bits: 600000 ms is 6e11 ns.
        if (options_.replyDelayMs > 0)
            delayed_.push_back({now + qint64(options_.replyDelayMs) * 1000000, frame});
        else
            release(frame);
    }
    schedule();
}

void SimServer::release(const QByteArray &frame) {
    // The trace gets the frame after its delay but before any pacing, and without the noise added
    // below.
    trace("reply", frame);
    QByteArray bytes = frame;
    if (options_.garbage)
        bytes += noise_.next();
    if (options_.baudPace)
        outbound_.push(bytes, nowNs());
    else
        line_.write(bytes);
}

void SimServer::pump() {
    const qint64 now = nowNs();
    if (!inbound_.isEmpty()) {
        const QByteArray bytes = inbound_.take(now);
        if (!bytes.isEmpty())
            process(bytes);
    }
    while (!delayed_.empty() && delayed_.front().dueNs <= now) {
        release(delayed_.front().frame);
        // release reads the frame by reference from the front element, so removal has to come
        // second.
        delayed_.pop_front();
    }
    if (!outbound_.isEmpty()) {
        const QByteArray bytes = outbound_.take(now);
        if (!bytes.isEmpty())
            line_.write(bytes);
    }
    schedule();
}

void SimServer::schedule() {
    std::optional<qint64> due;
    const auto consider = [&due](std::optional<qint64> t) {
        if (t && (!due || *t < *due))
            due = t;
    };
    consider(inbound_.nextDue());
    consider(outbound_.nextDue());
    if (!delayed_.empty())
        consider(delayed_.front().dueNs);
    // Nothing waits in any queue, so the alarm rests until new bytes arrive.
    if (!due) {
        alarm_->stop();
        return;
    }
    alarm_->start(*due - nowNs());
}

void SimServer::trace(const char *event, const QByteArray &text) const {
    if (!options_.trace)
        return;
    QByteArray line;
    traceline::append(line, traceline::nowMicros(), event, text);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// Server control: liveness, versions, the event and heartbeat addresses, and shutting down.
#include "handlers.h"
#include "zrprequests.pb.h"

namespace standin {

void RegisterServerHandlers(HandlerTable& table) {
  AddFamily<qn::zrp::Ping>(table, [](const qn::zrp::Ping&, StandInContext&) {
    return AnswerWith(qn::zrp::Ping::Reply());
  });

  AddFamily<qn::zrp::GetVersion>(table, [](const qn::zrp::GetVersion&, StandInContext&) {
    qn::zrp::GetVersion::Reply reply;
    reply.set_major(1);
    reply.set_minor(0);
    reply.set_patch(0);
    return AnswerWith(reply);
  });

  AddFamily<qn::zrp::GetProtocolVersion>(table, [](const qn::zrp::GetProtocolVersion&, StandInContext& context) {
    qn::zrp::GetProtocolVersion::Reply reply;
    reply.set_protocol_version(context.scenario.protocol);
    reply.set_minimum_protocol_version(context.scenario.minimumProtocol);
    return AnswerWith(reply);
  });

  // Scenario "eventAddress" replaces the answer (a NONE text, an address nobody serves).
  AddFamily<qn::zrp::GetServerEventAddress>(
      table, [](const qn::zrp::GetServerEventAddress&, StandInContext& context) {
        qn::zrp::GetServerEventAddress::Reply reply;
        reply.set_address(context.scenario.eventAddressText.value_or(context.events.Address()));
        return AnswerWith(reply);
      });

  AddFamily<qn::zrp::GetServerHeartbeatEventAddress>(
      table, [](const qn::zrp::GetServerHeartbeatEventAddress&, StandInContext& context) {
        qn::zrp::GetServerHeartbeatEventAddress::Reply reply;
        reply.set_address(context.heartbeats.Address());
        return AnswerWith(reply);
      });

  // Scenario "kill": reply false stops without answering; exit false answers and keeps
  // running, registered; unregister false exits and leaves the line behind.
  AddFamily<qn::zrp::KillServer>(table, [](const qn::zrp::KillServer&, StandInContext& context) {
    const Scenario& scenario = context.scenario;
    Answer answer = scenario.killReply ? AnswerWith(qn::zrp::KillServer::Reply()) : Silence();
    if (scenario.killExit) {
      answer.afterSent = [&context, unregister = scenario.killUnregister]() { context.stop("KillServer", unregister); };
    }
    return answer;
  });
}

}  // namespace standin

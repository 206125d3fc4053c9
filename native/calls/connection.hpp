#pragma once
// One peer connection: a GStreamer pipeline around webrtcbin, touched on the calls' owner
// thread only. webrtcbin's own threads reach it through the host's `post_to`, which drops
// the call when the connection or its pipeline has gone since.
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/result.hpp"
#include "calls/media_sockets.hpp"
#include "calls/rtc_types.hpp"

namespace quorlen::calls {

class Connection;

struct SentTrack {
  MediaKind kind;
  std::string stream;
  std::string track;
};
// The SDP with the page's stream and track ids on the m-lines its senders send on.
std::string with_stream_ids(const std::string& sdp, const std::vector<SentTrack>& senders);
// `sdp` with every m-line's DTLS setup attribute set to `role`.
std::string with_setup(const std::string& sdp, const std::string& role);

struct ConnectionHost {
  MediaSockets& sockets;
  // An event for the page: {connection, type, ...}.
  std::function<void(nlohmann::json)> emit;
  // Runs `task` later on the owner thread when the connection `id` still runs the pipeline
  // of `generation`.
  std::function<void(std::string id, std::uint64_t generation,
                     std::move_only_function<void(Connection&)> task)>
      post_to;
};

struct SenderFeed;

class Connection {
 public:
  Connection(std::string id, Configuration configuration, ConnectionHost host);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& id() const { return id_; }
  std::uint64_t generation() const { return generation_; }

  Result<void> start();
  Result<nlohmann::json> add_track(MediaKind kind, std::string stream,
                                   SendDirection direction = SendDirection::sendrecv);
  Result<void> remove_track(const std::string& sender);
  Result<void> set_sender_active(const std::string& sender, bool active);
  Result<void> set_parameters(const std::string& sender, const SenderParameters& parameters);
  Result<Description> create_offer();
  Result<Description> create_answer();
  Result<Description> set_local_description(std::optional<Description> description);
  Result<void> set_remote_description(const Description& description);
  Result<void> add_ice_candidate(std::optional<Candidate> candidate);
  void restart_ice();
  Result<void> set_configuration(Configuration configuration);
  nlohmann::json state() const;
  // Ends the pipeline and every socket; later calls find the connection closed.
  void close();

  // From webrtcbin, on the owner thread.
  void on_negotiation_needed();
  void on_ice_candidate(unsigned mline, std::string candidate);
  void on_gathering_state();
  void on_states();
  void on_remote_pad(unsigned mline, MediaKind kind, std::string track_id,
                     std::shared_ptr<MediaEndpoint> endpoint, GstElement* branch);

  // The remote description's m-line that a remote stream of `ssrc` arrives on.
  unsigned remote_mline(unsigned ssrc, MediaKind kind) const;

  // Candidates held before a remote description exists (for tests and the state answer).
  std::size_t held_candidates() const { return held_.size(); }

 private:
  struct Sender {
    std::string id;
    MediaKind kind;
    SendDirection direction = SendDirection::sendrecv;
    std::string stream;
    std::string track;
    std::string media;  // the socket's address
    std::shared_ptr<SenderFeed> feed;
    std::shared_ptr<MediaEndpoint> endpoint;
    GstElement* branch = nullptr;  // owned by the pipeline
    GstPad* webrtc_pad = nullptr;  // a request pad of webrtcbin, released on removal
    SenderParameters parameters;
  };
  struct Receiver {
    std::string track;
    MediaKind kind;
    unsigned mline = 0;
    std::string media;
    std::shared_ptr<MediaEndpoint> endpoint;
  };

  Result<void> build_pipeline();
  void destroy_pipeline();
  Result<void> link_sender(Sender& sender);
  // Takes the sender's branch out of the pipeline and gives back webrtcbin's pad, whose
  // transceiver is left receive-only; the sender's socket stays.
  void unlink_sender(Sender& sender);
  // After this side's answer: a sender webrtcbin put on an m-line the peer opened for its
  // own track, which the answer therefore only receives on, moves to an m-line of its own.
  void move_unsent_senders(const Description& answer);
  void apply_ice_servers();
  void apply_parameters(Sender& sender);
  Result<Description> make_description(bool offer);
  // webrtcbin's transceivers for the peer's own m-lines have no codec preferences, so for a
  // later offer it asks their receiving pads, whose depayloaders answer a range of payload
  // types no m-line can be written from ("Could not reuse transceiver"): they get the codecs
  // this side sends with (the payload types browsers use too).
  void prefer_codecs();
  Result<void> apply_description(const Description& description, bool local);
  // webrtcbin 1.22 has no rollback: the nearest it allows is a fresh webrtcbin with the same
  // senders, which is what a rollback of a first offer leaves. A renegotiation's offer is
  // held here instead (see `held_offer_`), so rolling it back keeps the call.
  Result<void> rollback();
  // The held offer goes into webrtcbin just before its answer.
  Result<void> apply_held_offer();
  void flush_held_candidates();
  // Ends the remote tracks whose m-line the remote side no longer sends on.
  void end_stopped_receivers(const Description& remote);
  void report_signaling();
  // webrtcbin's own state.
  int signaling_state() const;
  // The state the page sees: webrtcbin's, or have-local-offer while an offer is held.
  int page_signaling_state() const;
  std::optional<Description> description_property(const char* name) const;
  std::string mid_of(unsigned mline, bool local) const;
  // "active" or "passive": the DTLS role this side holds in the negotiation in force, or
  // empty before one.
  std::string dtls_role() const;
  std::vector<std::string> streams_of(unsigned mline) const;

  std::string id_;
  Configuration configuration_;
  ConnectionHost host_;
  std::uint64_t generation_ = 0;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::vector<std::unique_ptr<Sender>> senders_;
  std::vector<Receiver> receivers_;
  std::vector<Candidate> held_;
  // A local offer made while the connection is up, kept out of webrtcbin until its answer
  // comes: webrtcbin 1.22 cannot leave have-local-offer except through an answer, so an offer
  // set there could only be rolled back by starting the transport again, and a polite side
  // meeting a crossing renegotiation (both start a camera at once) would drop a working call.
  std::optional<Description> held_offer_;
  bool has_remote_ = false;
  bool restart_ice_ = false;
  bool closed_ = false;
  std::string reported_signaling_ = "stable";
  std::string reported_connection_ = "new";
  std::uint64_t next_sender_ = 1;
};

}  // namespace quorlen::calls

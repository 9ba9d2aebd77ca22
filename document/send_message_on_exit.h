#pragma once
// A command for the main window, kept while a seek stops playback and sent
// once the seek is done: armed with play while playback ran, it restarts
// playback at the new position. UI thread only.

#include <cstdint>

#include "document/document_base.h"

class CSendMessageOnExit {
 public:
  CSendMessageOnExit(bool armed, std::uint32_t id, std::intptr_t param, IDocumentHost* host)
      : m_armed(armed), m_id(id), m_param(param), m_host(host) {}
  CSendMessageOnExit(const CSendMessageOnExit&) = delete;
  CSendMessageOnExit& operator=(const CSendMessageOnExit&) = delete;

  // Sends the command once, when armed and the main window exists.
  void Send() {
    if (!m_armed || !m_host) return;
    m_armed = false;
    m_host->SendCommandToMainWindow(m_id, m_param);
  }

 private:
  bool m_armed;
  std::uint32_t m_id;
  std::intptr_t m_param;
  IDocumentHost* m_host;
};

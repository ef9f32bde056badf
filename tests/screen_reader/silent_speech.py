# SPDX-License-Identifier: MIT
# A speech server for Orca that speaks nowhere. Orca writes every utterance
# to its debug log ("SPEECH OUTPUT: '...'") before it reaches the speech
# server, so a test reads what a listener would hear without any audio or
# speech-dispatcher. Say All hands its utterances to the server instead, so
# they are written to the log here in the same form (a line break as \n), and
# reported spoken at once so that Say All goes on to the end.
from gi.repository import GLib
from orca import debug, speechserver


class SpeechServer(speechserver.SpeechServer):
    _active = None

    @staticmethod
    def getFactoryName():
        return "Silent"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer._server()]

    @staticmethod
    def getSpeechServer(info=None):
        return SpeechServer._server()

    @staticmethod
    def shutdownActiveServers():
        SpeechServer._active = None

    @staticmethod
    def _server():
        if SpeechServer._active is None:
            SpeechServer._active = SpeechServer()
        return SpeechServer._active

    def getInfo(self):
        return ["Silent", "silent"]

    def getVoiceFamilies(self):
        return []

    def sayAll(self, utteranceIterator, progressCallback):
        # One utterance at a time from Orca's main loop, as speech-dispatcher
        # does: Orca answers keys and events in between.
        GLib.idle_add(self._sayNext, utteranceIterator, progressCallback)

    def _sayNext(self, utteranceIterator, progressCallback):
        try:
            context, acss = next(utteranceIterator)
        except StopIteration:
            return False
        # As speech.py writes it; a line break shows as \n, so that each
        # utterance stays on one line of the log.
        text = context.utterance.replace("\n", "\\n")
        debug.println(debug.LEVEL_INFO, "SPEECH OUTPUT: '%s'%s" % (text, acss), True)
        context.currentOffset = context.startOffset
        progressCallback(context, speechserver.SayAllContext.PROGRESS)
        context.currentOffset = context.endOffset
        progressCallback(context, speechserver.SayAllContext.COMPLETED)
        return True

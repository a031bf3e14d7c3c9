package copies;

import com.mirathel.qvx.Instances;

import java.io.File;
import java.io.IOException;
import java.io.Serializable;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * One running copy for the end-to-end tests of the Instances interface. The first
 * argument is the test's folder; each further argument is an action:
 *   ids                   print "ids <first> <current>"
 *   list                  print "list <ids...>"
 *   mark:NAME             create NAME.<pid> in the folder
 *   await:NAME            wait until NAME exists there
 *   receive               set the receiver (prints "got <sender> <origin> <seq> <whole> <loader>",
 *                         "got <sender> trap" for a Trap, "got <sender> other <class>" else)
 *   send:TO:COUNT:SIZE    send COUNT notes of SIZE bytes to TO ("owner": the one-argument
 *                         sendObject, "first": getFirstInstance, or an id)
 *   unserialisable        send an object that cannot be serialised
 *   flush                 Instances.flush(), printing "flushed <milliseconds>"
 *   expect:COUNT          wait until COUNT objects have arrived
 *   listed:COUNT          wait until getInstances lists COUNT copies or more
 *   owning                wait until this copy is the first
 *   trap:TO               send a Trap (which marks "opened" wherever it is read) to the id TO
 *   receivefiltered:PATTERN  set the receiver with a class filter
 *   deep:TO:DEPTH         send arrays nested DEPTH deep to the id TO
 *   wide:TO:LENGTH        send a byte array of LENGTH elements to the id TO
 */
public class Main {
    static File folder;
    static final long pid = ProcessHandle.current().pid();
    static final AtomicInteger received = new AtomicInteger();

    public static void main(String[] args) throws Exception {
        folder = new File(args[0]);
        for (int i = 1; i < args.length; i++) {
            run(args[i].split(":"));
        }
        System.out.flush();
    }

    static void run(String[] action) throws Exception {
        switch (action[0]) {
        case "ids":
            print("ids " + Instances.getFirstInstance() + " " + Instances.getCurrentInstance());
            break;
        case "list": {
            StringBuilder line = new StringBuilder("list");
            for (int id : Instances.getInstances()) {
                line.append(' ').append(id);
            }
            print(line.toString());
            break;
        }
        case "mark":
            new File(folder, action[1] + "." + pid).createNewFile();
            break;
        case "await":
            await(() -> new File(folder, action[1]).exists());
            break;
        case "receive":
            Instances.setReceiver(new Receiver());
            break;
        case "send": {
            int count = Integer.parseInt(action[2]);
            int size = Integer.parseInt(action[3]);
            for (int i = 0; i < count; i++) {
                Note note = new Note(pid, i, size);
                if (action[1].equals("owner")) {
                    Instances.sendObject(note);
                } else if (action[1].equals("first")) {
                    Instances.sendObject(Instances.getFirstInstance(), note);
                } else {
                    Instances.sendObject(Integer.parseInt(action[1]), note);
                }
            }
            break;
        }
        case "unserialisable":
            Instances.sendObject(Instances.getFirstInstance(), new Note.Unserialisable());
            print("unserialisable sent");
            break;
        case "flush": {
            long start = System.nanoTime();
            Instances.flush();
            print("flushed " + (System.nanoTime() - start) / 1000000);
            break;
        }
        case "expect": {
            int count = Integer.parseInt(action[1]);
            await(() -> received.get() >= count);
            break;
        }
        case "listed": {
            int count = Integer.parseInt(action[1]);
            // Each listing checks every listed copy for life: a slow pace keeps fifty
            // waiting copies from crowding out the ones still starting.
            await(() -> Instances.getInstances().length >= count, 100);
            break;
        }
        case "owning":
            await(() -> Instances.getFirstInstance() == Instances.getCurrentInstance());
            break;
        case "trap":
            Instances.sendObject(Integer.parseInt(action[1]), new Trap(folder.getPath()));
            break;
        case "receivefiltered":
            Instances.setReceiver(new Receiver(), action[1]);
            break;
        case "deep": {
            Object[] nested = new Object[0];
            for (int depth = Integer.parseInt(action[2]); depth > 1; depth--) {
                nested = new Object[] {nested};
            }
            Instances.sendObject(Integer.parseInt(action[1]), nested);
            break;
        }
        case "wide":
            Instances.sendObject(Integer.parseInt(action[1]), new byte[Integer.parseInt(action[2])]);
            break;
        default:
            throw new IllegalArgumentException(action[0]);
        }
    }

    interface Condition {
        boolean holds();
    }

    static void await(Condition condition) throws InterruptedException {
        await(condition, 10);
    }

    static void await(Condition condition, int pauseMs) throws InterruptedException {
        long deadline = System.currentTimeMillis() + 120000;
        while (!condition.holds()) {
            if (System.currentTimeMillis() > deadline) {
                print("timed out");
                System.exit(3);
            }
            Thread.sleep(pauseMs);
        }
    }

    static synchronized void print(String line) {
        System.out.println(line);
        System.out.flush();
    }

    static class Receiver implements Instances.ReceiverInterface {
        public void onReceive(int sender, Serializable object) {
            if (object instanceof Trap) {
                print("got " + sender + " trap");
                received.incrementAndGet();
                return;
            }
            if (!(object instanceof Note)) {
                print("got " + sender + " other " + object.getClass().getName());
                received.incrementAndGet();
                return;
            }
            Note note = (Note) object;
            ClassLoader context = Thread.currentThread().getContextClassLoader();
            print("got " + sender + " " + note.origin + " " + note.sequence + " " + note.isWhole() + " "
                    + note.getClass().getClassLoader().getClass().getName() + " "
                    + (context == Receiver.class.getClassLoader()));
            received.incrementAndGet();
        }
    }
}
